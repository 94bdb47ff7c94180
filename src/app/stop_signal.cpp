/*
 * Turns SIGINT and SIGTERM into a byte written to a pipe: the first call makes the pipe and
 * installs both handlers, later calls return the same read end, and a reader wakes once the
 * handler writes.
 */
#include "app/stop_signal.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace vantorel::app {

namespace {

int stop_pipe[2] = {-1, -1};

void on_stop(int) {
  const char byte = 1;
  [[maybe_unused]] const auto n = ::write(stop_pipe[1], &byte, 1);
}

}  // namespace

int stop_signal_fd() {
  // An open read end means the handlers are already installed, so repeated calls add nothing.
  if (stop_pipe[0] >= 0) return stop_pipe[0];
  if (::pipe(stop_pipe) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
  for (const int fd : stop_pipe) ::fcntl(fd, F_SETFD, FD_CLOEXEC);  // macOS has no pipe2
  struct sigaction action {};
  action.sa_handler = on_stop;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
  return stop_pipe[0];
}

}  // namespace vantorel::app
