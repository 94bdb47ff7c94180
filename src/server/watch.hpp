#pragma once
// Taking in what a sync tool brings while nobody asks: a thread that hears files arrive in the
// data home and its worlds folder and has the saver take in the worlds they belong to.

#include "platform/folder_watch.hpp"
#include "server/backend.hpp"

#include <atomic>
#include <memory>
#include <thread>

namespace vantorel::server {

// The watching thread, from construction to destruction (which stops it at once and waits for
// it). A failure to take a world in is reported on standard error and the thread goes on;
// where the system cannot watch folders, that is reported once, and the back end takes in what
// arrived when it is asked for it.
class ArrivalWatch {
 public:
  explicit ArrivalWatch(Backend& backend);
  ~ArrivalWatch();
  ArrivalWatch(const ArrivalWatch&) = delete;
  ArrivalWatch& operator=(const ArrivalWatch&) = delete;

 private:
  void run(Backend& backend);

  std::unique_ptr<platform::FolderWatch> watch_;
  std::thread thread_;
  std::atomic<bool> stopping_ = false;
};

}  // namespace vantorel::server
