// Stands in for the home_lock seam of a system that has no form of it yet, so that a port stops
// building here, in this folder. The port writes home_lock_<system>.cpp beside home_lock_posix.cpp,
// to the contract of home_lock.hpp.

#error "no home_lock seam for this system yet: write src/platform/home_lock_<system>.cpp"
