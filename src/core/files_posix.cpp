#include "core/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <system_error>

namespace vantorel::core {

namespace {

[[noreturn]] void throw_errno(const char* what, const fs::path& path) {
  throw std::system_error(errno, std::generic_category(), std::string(what) + " " + path.string());
}

// Owns one POSIX file descriptor.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now, so that a failing close (a late write error) is seen.
  bool close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

}  // namespace

std::string read_file(const fs::path& path) {
  auto bytes = read_file_if_exists(path);
  if (!bytes) throw std::system_error(ENOENT, std::generic_category(), "open " + path.string());
  return std::move(*bytes);
}

std::optional<std::string> read_file_if_exists(const fs::path& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno == ENOENT) return std::nullopt;
    throw_errno("open", path);
  }
  std::string out;
  // Room for the whole file up front: growing a large text step by step copies it many times.
  struct stat st {};
  if (::fstat(fd.get(), &st) == 0 && st.st_size > 0)
    out.reserve(static_cast<std::size_t>(st.st_size));
  char buf[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      throw_errno("read", path);
    }
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

void write_file_synced(const fs::path& path, std::string_view bytes) {
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (fd.get() < 0) throw_errno("open", path);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw_errno("write", path);
    }
    done += static_cast<std::size_t>(n);
  }
  // A failed fsync is never retried: the kernel may have dropped the dirty pages already.
  if (::fsync(fd.get()) != 0) throw_errno("fsync", path);
  if (!fd.close()) throw_errno("close", path);
}

void sync_folder(const fs::path& folder) {
  Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) throw_errno("open", folder);
  if (::fsync(fd.get()) != 0) throw_errno("fsync", folder);
}

void replace_file(const fs::path& target, const fs::path& temporary, std::string_view bytes) {
  try {
    write_file_synced(temporary, bytes);
    if (::rename(temporary.c_str(), target.c_str()) != 0) throw_errno("rename", temporary);
  } catch (...) {
    std::error_code ignored;
    fs::remove(temporary, ignored);
    throw;
  }
  // The new content is in place now: a folder that cannot be flushed only leaves the rename
  // less sure to outlast a power cut, which is said but is no failure of the replacement.
  try {
    sync_folder(target.parent_path().empty() ? fs::path(".") : target.parent_path());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Vantorel: %s\n", e.what());
  }
}

std::optional<FileStamp> stamp_of(const fs::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) {
    if (errno == ENOENT) return std::nullopt;
    throw_errno("stat", file);
  }
  return FileStamp{static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                   static_cast<std::uintmax_t>(st.st_size)};
}

void close_descriptor(int fd) noexcept {
  ::close(fd);
}

bool can_read_and_write(const fs::path& file) {
  return ::access(file.c_str(), R_OK | W_OK) == 0;
}

std::optional<std::string> disk_failure(const std::error_code& ec) {
  if (ec.category() != std::generic_category() && ec.category() != std::system_category())
    return std::nullopt;
  switch (ec.value()) {
    case ENOSPC:
    case EDQUOT:
      return "ディスクの空きがありません";
    case EROFS:
      return "ディスクが読み取り専用になっています";
    case EACCES:
    case EPERM:
      return "書き込みが許可されていません";
    case EIO:
      return "ディスクの読み書きに失敗しました";
    default:
      return std::nullopt;
  }
}

std::optional<fs::path> make_fresh_folder(const fs::path& parent, std::string_view prefix) {
  std::string pattern = (parent / (std::string(prefix) + "XXXXXX")).string();
  if (!::mkdtemp(pattern.data())) return std::nullopt;
  return fs::path(pattern);
}

}  // namespace vantorel::core
