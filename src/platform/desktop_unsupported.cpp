// Stands in for the desktop seam of a system that has no form of it yet, so that a port stops
// building here, in this folder. The port writes desktop_<system>.cpp beside desktop_posix.cpp, to
// the contract of desktop.hpp.

#error "no desktop seam for this system yet: write src/platform/desktop_<system>.cpp"
