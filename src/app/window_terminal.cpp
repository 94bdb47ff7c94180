#include "app/stop_signal.hpp"
#include "app/window.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace vantorel::app {

// Without a window toolkit the page is opened by the user in a browser; the "window" is the
// terminal session, closed with Ctrl+C (or SIGTERM).
void open_terminal_window(const std::string& url) {
  const int stop = stop_signal_fd();
  std::printf("Vantorel: %s を開いてください（終了は Ctrl+C）\n", url.c_str());
  std::fflush(stdout);
  char byte = 0;
  while (::read(stop, &byte, 1) < 0 && errno == EINTR) {
  }
}

}  // namespace vantorel::app
