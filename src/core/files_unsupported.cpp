// Stands in for the files seam of a system that has no form of it yet, so that a port stops
// building here, in this folder. The port writes files_<system>.cpp beside files_posix.cpp, to the
// contract of files.hpp.

#error "no files seam for this system yet: write src/core/files_<system>.cpp"
