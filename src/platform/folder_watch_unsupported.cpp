// Stands in for the folder-watch seam of a system that has no form of it yet, so that a port
// stops building here, in this folder. The port writes folder_watch_<system>.cpp beside
// folder_watch_linux.cpp, to the contract of folder_watch.hpp.

#error "no folder-watch seam for this system yet: write src/platform/folder_watch_<system>.cpp"
