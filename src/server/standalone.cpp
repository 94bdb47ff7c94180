#include "server/standalone.hpp"

#include "platform/environment.hpp"
#include "platform/executable.hpp"
#include "server/http_server.hpp"

#include <csignal>
#include <cstdio>
#include <memory>

namespace vantorel::server {

namespace {

HttpServer* g_serving = nullptr;  // the server a signal stops

extern "C" void on_stop_signal(int) {
  if (g_serving) g_serving->stop();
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
  g_serving = server.get();
  std::signal(SIGINT, on_stop_signal);
  std::signal(SIGTERM, on_stop_signal);
  std::printf("Vantorel: http://localhost:%d を開いてください（終了は Ctrl+C）\n", server->port());
  std::fflush(stdout);
  server->serve();
  return 0;
}

}  // namespace vantorel::server
