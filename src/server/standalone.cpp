#include "server/standalone.hpp"

#include "backup/day_copies.hpp"
#include "platform/environment.hpp"
#include "platform/executable.hpp"
#include "server/http_server.hpp"

#include <csignal>
#include <cstdio>
#include <memory>
#include <thread>

namespace vantorel::server {

namespace {

HttpServer* g_serving = nullptr;  // the server a signal stops

extern "C" void on_stop_signal(int) {
  if (g_serving) g_serving->stop();
}

// Backup housekeeping on a thread of its own that does not keep the process alive; a failing
// step is reported and the server serves on.
void start_maintenance(const Backend& backend) {
  const auto folder = backup::backup_folder(backend.settings.home);
  std::thread([folder] {
    try {
      backup::compact_day_copies(folder);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "Vantorel: backup maintenance failed: %s\n", e.what());
    }
  }).detach();
}

}  // namespace

int run_standalone() {
  std::unique_ptr<Backend> backend;
  std::unique_ptr<HttpServer> server;
  try {
    backend = std::make_unique<Backend>(
        Settings::from_environment(platform::program_folder(), platform::Environment::current()));
    server = std::make_unique<HttpServer>(*backend, static_cast<unsigned short>(backend->settings.port));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Vantorel: cannot start: %s\n", e.what());
    return 1;
  }
  std::signal(SIGPIPE, SIG_IGN);
  start_maintenance(*backend);
  g_serving = server.get();
  std::signal(SIGINT, on_stop_signal);
  std::signal(SIGTERM, on_stop_signal);
  std::printf("Vantorel: http://localhost:%d を開いてください（終了は Ctrl+C）\n", server->port());
  std::fflush(stdout);
  server->serve();
  return 0;
}

}  // namespace vantorel::server
