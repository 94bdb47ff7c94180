#include "platform/signals.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace vantorel::platform {

namespace {

int stop_pipe[2] = {-1, -1};

void on_stop(int) {
  const int saved = errno;
  const char byte = 1;
  // Never blocks: a full pipe already says that a stop was asked for.
  [[maybe_unused]] const auto n = ::write(stop_pipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

void ignore_broken_pipes() {
  ::signal(SIGPIPE, SIG_IGN);
}

int stop_signal_fd() {
  if (stop_pipe[0] >= 0) return stop_pipe[0];
  if (::pipe(stop_pipe) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
  for (const int fd : stop_pipe) ::fcntl(fd, F_SETFD, FD_CLOEXEC);  // macOS has no pipe2
  ::fcntl(stop_pipe[1], F_SETFL, O_NONBLOCK);
  struct sigaction action {};
  action.sa_handler = on_stop;
  action.sa_flags = SA_RESTART;  // the other threads' calls go on as if nothing happened
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
  return stop_pipe[0];
}

void take_stop_signal() {
  char byte;
  [[maybe_unused]] const auto n = ::read(stop_signal_fd(), &byte, 1);
}

void wait_for_stop_signal() {
  const int stop = stop_signal_fd();
  char byte;
  while (::read(stop, &byte, 1) < 0 && errno == EINTR) {
  }
}

}  // namespace vantorel::platform
