#include "platform/process.hpp"

#include "platform/signals.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace vantorel::platform {

namespace {

using Clock = std::chrono::steady_clock;

struct Pipe {
  int read = -1;
  int write = -1;
  bool open() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    read = fds[0];
    write = fds[1];
    return true;
  }
};

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Builds the spawn actions: stdin from the pipe or /dev/null, stdout and stderr to one pipe
// (or stderr to its own pipe when it is open).
bool spawn_child(const ProcessSpec& spec, Pipe& in, Pipe& out, Pipe& err, pid_t& pid,
                 std::string& error) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (spec.input)
    posix_spawn_file_actions_adddup2(&actions, in.read, 0);
  else
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (spec.streams == Streams::discarded) {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  } else {
    posix_spawn_file_actions_adddup2(&actions, out.write, 1);
    posix_spawn_file_actions_adddup2(&actions, err.write >= 0 ? err.write : out.write, 2);
  }
  if (!spec.working_folder.empty())
    posix_spawn_file_actions_addchdir_np(&actions, spec.working_folder.c_str());

  // The child starts with default signal handling and nothing blocked, whatever this
  // process has set up for itself.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> argv;
  for (const auto& a : spec.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const int rc = ::posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) error = std::strerror(rc);
  return rc == 0;
}

int exit_code(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// Waits for the child until the deadline; a child still running then is killed. Returns
// whether it ended by itself, with its exit code.
bool wait_child(pid_t pid, Clock::time_point deadline, int& code) {
  int status = 0;
  for (;;) {
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) {
      code = exit_code(status);
      return true;
    }
    if (r < 0 && errno != EINTR) return true;
    if (Clock::now() >= deadline) break;
    ::usleep(2000);
  }
  ::kill(pid, SIGKILL);
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  code = exit_code(status);
  return false;
}

// One output pipe and where its bytes go.
struct Drain {
  int& fd;
  std::string& into;
};

// Reads what is ready on a drain; closes it at end of file. Bytes past the cap are dropped.
void drain(Drain& d, std::size_t cap) {
  char buf[1 << 16];
  const ssize_t got = ::read(d.fd, buf, sizeof buf);
  if (got <= 0) {
    if (!(got < 0 && errno == EINTR)) close_fd(d.fd);
  } else if (d.into.size() < cap) {
    d.into.append(buf, std::min<std::size_t>(got, cap - d.into.size()));
  }
}

// Feeds the input and drains the outputs until all close or the deadline passes.
bool pump(const ProcessSpec& spec, Clock::time_point deadline, Pipe& in, Drain (&drains)[2]) {
  std::size_t written = 0;
  const std::string& input = spec.input ? *spec.input : std::string();
  if (in.write >= 0) ::fcntl(in.write, F_SETFL, O_NONBLOCK);
  if (in.write >= 0 && input.empty()) close_fd(in.write);
  while (drains[0].fd >= 0 || drains[1].fd >= 0 || in.write >= 0) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    // A closed descriptor (-1) is skipped by poll.
    pollfd fds[3] = {{drains[0].fd, POLLIN, 0}, {drains[1].fd, POLLIN, 0}, {in.write, POLLOUT, 0}};
    const int n = ::poll(fds, 3, static_cast<int>(left.count()));
    if (n < 0 && errno != EINTR) return false;
    if (n <= 0) continue;
    for (int i = 0; i < 2; ++i)
      if (drains[i].fd >= 0 && fds[i].revents) drain(drains[i], spec.max_output);
    if (in.write >= 0 && fds[2].revents) {
      const ssize_t put = ::write(in.write, input.data() + written, input.size() - written);
      if (put > 0) written += static_cast<std::size_t>(put);
      if (put < 0 && errno != EAGAIN && errno != EINTR) close_fd(in.write);  // child closed stdin
      if (written == input.size()) close_fd(in.write);
    }
  }
  return true;
}

}  // namespace

ProcessResult run_process(const ProcessSpec& spec) {
  ProcessResult result;
  if (spec.argv.empty()) {
    result.error = "no command";
    return result;
  }
  Pipe in, out, err;
  const bool separate = spec.streams == Streams::separate;
  const bool captured = spec.streams != Streams::discarded;
  if ((spec.input && !in.open()) || (captured && !out.open()) || (separate && !err.open())) {
    result.error = std::strerror(errno);
    for (int* fd : {&in.read, &in.write, &out.read, &out.write, &err.read, &err.write})
      close_fd(*fd);
    return result;
  }
  pid_t pid = 0;
  const bool started = spawn_child(spec, in, out, err, pid, result.error);
  close_fd(in.read);
  close_fd(out.write);
  close_fd(err.write);
  if (!started) {
    close_fd(in.write);
    close_fd(out.read);
    close_fd(err.read);
    return result;
  }
  // A child that closes its stdin early must not end this process.
  ignore_broken_pipes();
  const auto deadline = Clock::now() + spec.time_limit;
  Drain drains[2] = {{out.read, result.output}, {err.read, result.error_output}};
  bool finished = pump(spec, deadline, in, drains);
  close_fd(in.write);
  close_fd(out.read);
  close_fd(err.read);
  finished = wait_child(pid, finished ? deadline : Clock::now(), result.exit_code) && finished;
  result.outcome = finished ? ProcessResult::Outcome::exited : ProcessResult::Outcome::timed_out;
  return result;
}

bool running_as_administrator() {
  return ::geteuid() == 0;
}

unsigned user_id() {
  return ::getuid();
}

}  // namespace vantorel::platform
