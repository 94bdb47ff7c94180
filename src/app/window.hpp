#pragma once
// The main window. Runs on the main thread and owns it until the window is closed.

#include <string>

namespace vantorel::app {

// Shows `url` and blocks until the user has closed the window.
void open_window(const std::string& url);

}  // namespace vantorel::app
