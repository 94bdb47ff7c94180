// Stands in for the signals seam of a system that has no form of it yet, so that a port stops
// building here, in this folder. The port writes signals_<system>.cpp beside signals_posix.cpp, to
// the contract of signals.hpp.

#error "no signals seam for this system yet: write src/platform/signals_<system>.cpp"
