#include "server/start_up.hpp"

#include "backup/snapshots.hpp"
#include "store/catalogue.hpp"
#include "store/sync.hpp"

#include <cstdio>
#include <ctime>
#include <thread>

namespace vantorel::server {

void start_up(const Backend& backend) {
  const auto& home = backend.settings.home;
  run_step("the start-up snapshot", [&] { backup::startup_backup(home, std::time(nullptr)); });
  run_step("the sync ignore file", [&] { store::write_ignore_file(home); });
  // Reading every world takes a while on large ones: the start does not wait for it.
  std::thread([worlds = backend.worlds] {
    run_step("looking over the worlds", [&] { store::report_unreadable_worlds(worlds); });
  }).detach();
}

}  // namespace vantorel::server
