#include "platform/home_lock.hpp"

#include "core/files.hpp"
#include "core/layout.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

namespace vantorel::platform {

namespace {

fs::path lock_file(const fs::path& home) {
  return layout::lock(home);
}

}  // namespace

std::optional<HomeLock> HomeLock::take(const fs::path& home) {
  // The lock is held on a descriptor that only reads: the owner keeps no file of the data home
  // open for writing, so the disk can be made read-only under it. A link in its place is not
  // followed: the port would be written wherever it leads.
  const int fd = ::open(lock_file(home).c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0 && errno == ELOOP)
    throw std::runtime_error(lock_file(home).string() + " is a symbolic link: remove it to start");
  if (fd < 0)
    throw std::system_error(errno, std::generic_category(), "open " + lock_file(home).string());
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK) return std::nullopt;
    throw std::system_error(error, std::generic_category(), "lock " + lock_file(home).string());
  }
  // The last owner's port is no address of this one: it is written once this one serves.
  if (::truncate(lock_file(home).c_str(), 0) != 0) {
    const int error = errno;
    ::close(fd);
    throw std::system_error(error, std::generic_category(), "clear " + lock_file(home).string());
  }
  return HomeLock(fd, lock_file(home));
}

HomeLock::HomeLock(HomeLock&& other) noexcept : fd_(other.fd_), file_(std::move(other.file_)) {
  other.fd_ = -1;
}

HomeLock& HomeLock::operator=(HomeLock&& other) noexcept {
  std::swap(fd_, other.fd_);
  std::swap(file_, other.file_);
  return *this;
}

HomeLock::~HomeLock() {
  if (fd_ >= 0) ::close(fd_);
}

void HomeLock::set_port(unsigned short port) {
  const std::string text = std::to_string(port) + "\n";
  // Written in place: the file is small, and a reader that catches it half written finds no
  // number and waits for the next look.
  core::write_file_synced(file_, text);
}

std::optional<unsigned short> home_port(const fs::path& home) {
  std::optional<std::string> text;
  try {
    text = core::read_file_if_exists(lock_file(home));
  } catch (const std::exception&) {
    return std::nullopt;
  }
  unsigned port = 0;
  if (!text || text->empty()) return std::nullopt;
  const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), port);
  if (error != std::errc() || end == text->data() || port == 0 || port > 65535 || *end != '\n')
    return std::nullopt;
  return static_cast<unsigned short>(port);
}

}  // namespace vantorel::platform
