/*
 * Runs a thread that waits on folder events in the data home and its worlds folder, maps each
 * changed path to a world and has the saver look at it. Setting stopping_ and stopping the watch
 * ends the wait loop.
 */
#include "server/watch.hpp"

#include "store/sync.hpp"

#include <cstdio>

namespace vantorel::server {

ArrivalWatch::ArrivalWatch(Backend& backend) {
  try {
    std::filesystem::create_directories(backend.worlds.worlds_folder());
    watch_ = std::make_unique<platform::FolderWatch>(
        std::vector{backend.worlds.home(), backend.worlds.worlds_folder()});
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Vantorel: files that arrive are taken in when asked for: %s\n", e.what());
    // Without a watch no thread is started, so thread_ stays unjoinable and the destructor does
    // nothing.
    return;
  }
  thread_ = std::thread([this, &backend] { run(backend); });
}

ArrivalWatch::~ArrivalWatch() {
  if (!thread_.joinable()) return;
  // Set before the watch is stopped, so the loop sees it as soon as wait returns.
  stopping_ = true;
  watch_->stop();
  thread_.join();
}

void ArrivalWatch::run(Backend& backend) {
  while (!stopping_) {
    for (const auto& changed : watch_->wait(std::chrono::minutes(1))) {
      const auto world = store::world_of(backend.worlds, changed);
      if (!world || stopping_) continue;
      try {
        backend.saver.look(*world);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "Vantorel: taking in %s failed: %s\n", changed.string().c_str(),
                     e.what());
      }
    }
  }
}

}  // namespace vantorel::server
