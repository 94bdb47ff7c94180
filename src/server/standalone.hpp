#pragma once
// The back end run by itself: initialise from the environment, maintenance on a background
// thread, the start line, then serving on the calling thread until SIGINT or SIGTERM.

namespace vantorel::server {

// Returns the process exit status: 0 after an interruption, 1 when the start cannot proceed
// (one line on standard error says why).
int run_standalone();

}  // namespace vantorel::server
