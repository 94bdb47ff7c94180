#pragma once
// The main window. Runs on the main thread and owns it until the window is closed.

#include <string>

namespace vantorel::app {

// Shows `url` and blocks until the user has closed the window: the desktop window where there
// is a display; without one, a line on standard error and then the terminal form.
void open_window(const std::string& url);

// The terminal form: prints the address to open in a browser and blocks until Ctrl+C or SIGTERM.
void open_terminal_window(const std::string& url);

}  // namespace vantorel::app
