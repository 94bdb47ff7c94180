#pragma once
// A small file system of the test's own (a tmpfs, which needs root, as CI has), for what a full
// or read-only disk does to the programs. A test skips when it cannot be mounted here.

#include <cstddef>
#include <filesystem>
#include <string>

namespace testkit {

namespace fs = std::filesystem;

class SmallDisk {
 public:
  // Mounts a tmpfs of `size` (as mount(8) spells it) at a fresh folder under `dir`.
  explicit SmallDisk(const fs::path& dir, const std::string& size = "2m");
  ~SmallDisk();
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool mounted() const { return mounted_; }
  const fs::path& path() const { return path_; }
  fs::path operator/(const fs::path& p) const { return path_ / p; }

  // Writes a filler file until no byte fits any more; returns the bytes written.
  std::size_t fill();
  // Removes the filler again.
  void free_space();
  // Remounts read-only, or writable again.
  void set_read_only(bool read_only);

 private:
  fs::path path_;
  bool mounted_ = false;
};

}  // namespace testkit
