// Stands in for the time seam of a system that has no form of it yet, so that a port stops building
// here, in this folder. The port writes time_<system>.cpp beside time_posix.cpp, to the contract of
// time.hpp.

#error "no time seam for this system yet: write src/core/time_<system>.cpp"
