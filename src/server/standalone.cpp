#include "server/standalone.hpp"

#include "store/sync.hpp"

#include "backup/archives.hpp"
#include "backup/day_copies.hpp"
#include "backup/snapshots.hpp"

#include "core/layout.hpp"
#include "platform/environment.hpp"
#include "platform/executable.hpp"
#include "platform/home_lock.hpp"
#include "platform/signals.hpp"
#include "server/http_server.hpp"
#include "server/start_up.hpp"
#include "server/watch.hpp"
#include "store/sync.hpp"

#include <cstdio>
#include <ctime>
#include <memory>
#include <optional>
#include <thread>

namespace vantorel::server {

namespace {

// Backup housekeeping on a thread of its own that does not keep the process alive: day-copy
// compaction, snapshot sharing, then the automatic archive.
void start_maintenance(const Backend& backend) {
  const Settings settings = backend.settings;
  std::thread([settings] {
    run_step("compacting the day copies",
             [&] { backup::compact_day_copies(layout::backups(settings.home)); });
    run_step("sharing the snapshots",
             [&] { backup::share_snapshots(layout::snapshots(settings.home)); });
    run_step("the automatic archive", [&] {
      backup::offsite_backup(settings.home, settings.outbox, settings.demo, std::time(nullptr));
    });
  }).detach();
}

}  // namespace

// The one line that says why this server does not start: another process serves its data home.
int refuse_taken_home(const fs::path& home) {
  const auto port = platform::home_port(home);
  const std::string where = port ? "（http://localhost:" + std::to_string(*port) + "/）" : "";
  std::fprintf(stderr, "Vantorel: %s は、すでにほかの Vantorel が使っています%s\n",
               home.string().c_str(), where.c_str());
  return 1;
}

int run_standalone() {
  std::shared_ptr<Backend> backend;
  std::optional<platform::HomeLock> lock;
  std::unique_ptr<HttpServer> server;
  try {
    // Ctrl+C and SIGTERM are heard from the start: one that comes during the start-up
    // snapshot stops the server as soon as it would serve.
    platform::stop_signal_fd();
    backend = std::make_shared<Backend>(
        Settings::from_environment(platform::program_folder(), platform::Environment::current()));
    // Two processes on one data home would each keep their own save lock and cache, and write
    // the same temporary files.
    lock = platform::HomeLock::take(backend->settings.home);
    if (!lock) return refuse_taken_home(backend->settings.home);
    start_up(*backend);
    server =
        std::make_unique<HttpServer>(backend, static_cast<unsigned short>(backend->settings.port));
    lock->set_port(server->port());
    std::thread([serving = server.get()] {
      platform::wait_for_stop_signal();
      serving->stop();
    }).detach();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Vantorel: cannot start: %s\n", e.what());
    return 1;
  }
  platform::ignore_broken_pipes();
  start_maintenance(*backend);
  const ArrivalWatch arrivals(*backend);
  std::printf("Vantorel: http://localhost:%d を開いてください（終了は Ctrl+C）\n", server->port());
  std::fflush(stdout);
  server->serve();
  return 0;
}

}  // namespace vantorel::server
