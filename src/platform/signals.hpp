#pragma once
// The signals the programs handle. Ctrl+C and SIGTERM (a logout, a service stop) become
// something to wait for: the handlers run on whichever thread a signal lands on and only write
// one byte into a pipe, so the program waits for a stop in its own way, a blocking wait or the
// window toolkit's event loop watching the descriptor.

namespace vantorel::platform {

// A write to a connection the other side has closed fails as an error instead of ending the
// process. Call once at start.
void ignore_broken_pipes();

// Installs the handlers of SIGINT and SIGTERM on first use; returns a descriptor that becomes
// readable when a stop is asked for. Throws std::system_error when no pipe can be made.
int stop_signal_fd();

// Takes back one stop once the descriptor was seen readable.
void take_stop_signal();

// Installs the handlers (as stop_signal_fd) and blocks until a stop is asked for.
void wait_for_stop_signal();

}  // namespace vantorel::platform
