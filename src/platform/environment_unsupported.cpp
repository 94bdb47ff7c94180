// Stands in for the environment seam of a system that has no form of it yet, so that a port stops
// building here, in this folder. The port writes environment_<system>.cpp beside
// environment_posix.cpp, to the contract of environment.hpp.

#error "no environment seam for this system yet: write src/platform/environment_<system>.cpp"
