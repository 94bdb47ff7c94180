#pragma once
// Hearing that files arrived or were written in some folders: the data home and its worlds
// folder, where a sync tool puts other devices' versions and its conflict copies. A FolderWatch
// is waited on by one thread; stop() may be called from any other.

#include <chrono>
#include <filesystem>
#include <vector>

namespace vantorel::platform {

class FolderWatch {
 public:
  // Watches those of `folders` that exist for files written (once closed) or moved in. Throws
  // std::system_error when the system refuses to watch.
  explicit FolderWatch(const std::vector<std::filesystem::path>& folders);
  ~FolderWatch();
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;

  // Waits up to `limit` for files to change; the paths of those that did (empty when none, or
  // once stopped).
  std::vector<std::filesystem::path> wait(std::chrono::milliseconds limit);
  // Ends the current and every later wait at once.
  void stop();

 private:
  int fd_ = -1;
  int stop_fd_ = -1;
  std::vector<std::pair<int, std::filesystem::path>> watched_;  // watch descriptor, folder
};

}  // namespace vantorel::platform
