// The folder watch through inotify.
#include "platform/folder_watch.hpp"

#include "core/files.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <system_error>

namespace vantorel::platform {

FolderWatch::FolderWatch(const std::vector<std::filesystem::path>& folders) {
  // Non-blocking, so the read loop in wait ends once the queue is drained instead of waiting for
  // more events.
  fd_ = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "inotify_init1");
  stop_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (stop_fd_ < 0) {
    const int error = errno;
    // A throwing constructor runs no destructor, so the inotify descriptor is closed here.
    core::close_descriptor(fd_);
    throw std::system_error(error, std::generic_category(), "eventfd");
  }
  for (const auto& folder : folders) {
    // Folders that do not exist or cannot be watched give wd < 0 and are skipped.
    const int wd = ::inotify_add_watch(fd_, folder.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO);
    if (wd >= 0) watched_.emplace_back(wd, folder);
  }
}

FolderWatch::~FolderWatch() {
  core::close_descriptor(fd_);
  core::close_descriptor(stop_fd_);
}

void FolderWatch::stop() {
  // Nothing ever reads the counter back, so it stays readable and every later poll returns at
  // once; that is how one stop ends all later waits.
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto written = ::write(stop_fd_, &one, sizeof one);
}

std::vector<std::filesystem::path> FolderWatch::wait(std::chrono::milliseconds limit) {
  std::vector<std::filesystem::path> changed;
  pollfd p[2] = {{fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
  // A timeout, a poll error or a pending stop returns nothing, even when file events are also
  // queued.
  if (::poll(p, 2, static_cast<int>(limit.count())) <= 0 || p[1].revents) return changed;
  alignas(inotify_event) char buffer[16384];
  for (;;) {
    const auto n = ::read(fd_, buffer, sizeof buffer);
    if (n <= 0) break;
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      // Each record is the fixed header plus len bytes of padded name.
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      const auto folder = std::find_if(watched_.begin(), watched_.end(),
                                       [&](const auto& w) { return w.first == event->wd; });
      // Events with len 0 concern the watched folder itself; an unknown wd is skipped.
      if (folder != watched_.end() && event->len > 0)
        changed.push_back(folder->second / event->name);
    }
  }
  // A file written several times in one wait is reported once.
  std::sort(changed.begin(), changed.end());
  changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
  return changed;
}

}  // namespace vantorel::platform
