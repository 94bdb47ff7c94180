// Stands in for the executable seam of a system that has no form of it yet, so that a port stops
// building here, in this folder. The port writes executable_<system>.cpp beside
// executable_linux.cpp, to the contract of executable.hpp.

#error "no executable seam for this system yet: write src/platform/executable_<system>.cpp"
