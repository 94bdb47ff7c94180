// Stands in for the memory seam of a system that has no form of it yet, so that a port stops
// building here, in this folder. The port writes memory_<system>.cpp beside memory_linux.cpp, to
// the contract of memory.hpp.

#error "no memory seam for this system yet: write src/platform/memory_<system>.cpp"
