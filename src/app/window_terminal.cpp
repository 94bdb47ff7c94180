#include "app/window.hpp"
#include "platform/signals.hpp"

#include <cstdio>

namespace vantorel::app {

// Without a window toolkit the page is opened by the user in a browser; the "window" is the
// terminal session, closed with Ctrl+C (or SIGTERM).
void open_terminal_window(const std::string& url) {
  platform::stop_signal_fd();
  std::printf("Vantorel: %s を開いてください（終了は Ctrl+C）\n", url.c_str());
  std::fflush(stdout);
  platform::wait_for_stop_signal();
}

}  // namespace vantorel::app
