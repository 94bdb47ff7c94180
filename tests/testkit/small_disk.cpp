/*
 * Mounts a size-limited tmpfs by running mount through the shell, and remembers whether that
 * worked. It fills the tmpfs, empties it, and remounts it read-only or writable; on destruction it
 * unmounts it lazily.
 */
#include "testkit/small_disk.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

namespace testkit {

namespace {

bool run(const std::string& command) {
  return std::system(command.c_str()) == 0;
}

std::string quoted(const fs::path& p) {
  return "'" + p.string() + "'";
}

}  // namespace

SmallDisk::SmallDisk(const fs::path& dir, const std::string& size) : path_(dir / "small-disk") {
  fs::create_directories(path_);
  // The error output is discarded. If mounting fails, mounted_ stays false and the folder remains
  // an ordinary folder.
  mounted_ = run("mount -t tmpfs -o size=" + size + " tmpfs " + quoted(path_) + " 2>/dev/null");
}

SmallDisk::~SmallDisk() {
  // "-l" detaches the file system even while files in it are still open.
  if (mounted_) run("umount -l " + quoted(path_));
}

std::size_t SmallDisk::fill() {
  const auto filler = path_ / "filler";
  const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("cannot create the filler");
  std::size_t total = 0;
  const std::string chunk(1 << 16, 'f');
  // On ENOSPC the chunk halves, 65536 down to 1, so the last free bytes are used too. The loop
  // ends only when a 1-byte write fails with ENOSPC and size drops to 0. After EINTR the same size
  // is retried.
  for (std::size_t size = chunk.size(); size > 0;) {
    const auto n = ::write(fd, chunk.data(), size);
    if (n > 0) {
      total += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == ENOSPC) {
      size /= 2;
    } else if (n < 0 && errno != EINTR) {
      ::close(fd);
      throw std::runtime_error("writing the filler failed");
    }
  }
  ::close(fd);
  return total;
}

void SmallDisk::free_space() {
  // Only the filler is removed, so any other files the test wrote stay.
  fs::remove(path_ / "filler");
}

void SmallDisk::set_read_only(bool read_only) {
  if (!run(std::string("mount -o remount,") + (read_only ? "ro " : "rw ") + quoted(path_)))
    throw std::runtime_error("cannot remount the small disk");
}

}  // namespace testkit
