// Stands in for the paths seam of a system that has no form of it yet, so that a port stops
// building here, in this folder. The port writes paths_<system>.cpp beside paths_posix.cpp, to the
// contract of paths.hpp.

#error "no paths seam for this system yet: write src/platform/paths_<system>.cpp"
