#include "app/window.hpp"

#include <signal.h>

#include <cstdio>

namespace vantorel::app {

// Without a window toolkit the page is opened by the user in a browser; the "window" is the
// terminal session, closed with Ctrl+C (or SIGTERM).
void open_window(const std::string& url) {
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  std::printf("Vantorel: %s を開いてください（終了は Ctrl+C）\n", url.c_str());
  std::fflush(stdout);
  int signal = 0;
  sigwait(&stop, &signal);
}

}  // namespace vantorel::app
