#pragma once
// Ctrl+C and SIGTERM (a logout, a service stop) as a readable file descriptor. The handlers run
// on whichever thread a signal lands on (the serving thread does not block them) and only write
// one byte into a pipe, so the main thread waits for a stop in its own way: a blocking read, or
// the window toolkit's event loop.

namespace vantorel::app {

// Installs the handlers of SIGINT and SIGTERM on first use; returns the pipe's read end, which
// becomes readable when a stop is asked for. Throws std::system_error when no pipe can be made.
int stop_signal_fd();

}  // namespace vantorel::app
