#include "app/window.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

namespace vantorel::app {

namespace {

int stop_pipe[2] = {-1, -1};

void on_stop(int) {
  const char byte = 1;
  [[maybe_unused]] const auto n = ::write(stop_pipe[1], &byte, 1);
}

}  // namespace

// Without a window toolkit the page is opened by the user in a browser; the "window" is the
// terminal session, closed with Ctrl+C (or SIGTERM). A handler rather than sigwait: the signal
// may land on any thread (the serving thread started earlier and does not block it), and a
// handler runs wherever it lands instead of the default action ending the process.
void open_terminal_window(const std::string& url) {
  if (::pipe(stop_pipe) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
  for (const int fd : stop_pipe) ::fcntl(fd, F_SETFD, FD_CLOEXEC);  // macOS has no pipe2
  struct sigaction action {};
  action.sa_handler = on_stop;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
  std::printf("Vantorel: %s を開いてください（終了は Ctrl+C）\n", url.c_str());
  std::fflush(stdout);
  char byte = 0;
  while (::read(stop_pipe[0], &byte, 1) < 0 && errno == EINTR) {
  }
}

}  // namespace vantorel::app
