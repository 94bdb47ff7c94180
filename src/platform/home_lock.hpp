#pragma once
// One owner per data home. The process that serves a data home holds an advisory lock on the
// file `vantorel.lock` in it and writes its port there; a later start finds the lock taken and
// goes to that port instead of writing the same files. The system releases the lock when the
// owner ends, however it ends, so a crash never leaves a stale lock. Used from one thread.

#include <filesystem>
#include <optional>
#include <utility>

namespace vantorel::platform {

namespace fs = std::filesystem;

class HomeLock {
 public:
  // Takes the lock of `home` (an existing folder), clearing the port of its last owner; nullopt
  // while another process holds it. Throws std::system_error when the lock file cannot be
  // opened at all.
  static std::optional<HomeLock> take(const fs::path& home);

  HomeLock(HomeLock&& other) noexcept;
  HomeLock& operator=(HomeLock&& other) noexcept;
  ~HomeLock();

  // Writes the port this process serves the data home on.
  void set_port(unsigned short port);

 private:
  HomeLock(int fd, fs::path file) : fd_(fd), file_(std::move(file)) {}
  int fd_;
  fs::path file_;
};

// The port written in `home`'s lock file by its owner, once it serves.
std::optional<unsigned short> home_port(const fs::path& home);

}  // namespace vantorel::platform
