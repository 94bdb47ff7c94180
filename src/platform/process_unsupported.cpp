// Stands in for the process seam of a system that has no form of it yet, so that a port stops
// building here, in this folder. The port writes process_<system>.cpp beside process_posix.cpp, to
// the contract of process.hpp.

#error "no process seam for this system yet: write src/platform/process_<system>.cpp"
