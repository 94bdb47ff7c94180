/*
 * Starts the desktop program. launch reads mode.json and runs either personal mode or demo mode.
 * Personal mode waits a while for the always-on server before opening a window on it. Demo mode
 * runs its own back end in this process, after taking the data home's lock so that only one
 * process seeds and serves a data home. A start that cannot take the lock opens its window on the
 * holder's published port instead.
 */
#include "app/launcher.hpp"

#include "core/fields.hpp"
#include "core/files.hpp"
#include "core/json.hpp"
#include "core/layout.hpp"
#include "platform/desktop.hpp"
#include "platform/environment.hpp"
#include "platform/home_lock.hpp"
#include "platform/http_client.hpp"
#include "platform/paths.hpp"
#include "server/http_server.hpp"
#include "server/start_up.hpp"
#include "server/watch.hpp"
#include "store/sync.hpp"

#include <boost/system/system_error.hpp>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <thread>

namespace vantorel::app {

ModeFile read_mode_file(const fs::path& bundle) {
  ModeFile mode;
  const auto path = bundle / layout::MODE;
  boost::json::value doc;
  try {
    const auto bytes = core::read_file_if_exists(path);
    // A missing file returns the defaults with exists still false; read and parse errors become a
    // LaunchError that names the path.
    if (!bytes) return mode;
    doc = core::parse_json(*bytes);
  } catch (const std::exception& e) {
    throw LaunchError("cannot read " + path.string() + ": " + e.what());
  }
  if (!doc.is_object()) throw LaunchError(path.string() + " is not a JSON object");
  const auto& obj = doc.get_object();
  mode.exists = true;
  // Absent keys keep their defaults, so {} reads as an existing demo-mode file without BYOK.
  mode.mode = core::fields::string_or(obj, "mode", "demo");
  mode.agent = core::fields::string_or(obj, "agent", "");
  const auto* byok = obj.if_contains("byok");
  mode.byok = byok && core::is_true(*byok);
  return mode;
}

void first_run(const fs::path& bundle, const fs::path& data_home) {
  fs::create_directories(data_home);
  // An existing main world means the home was seeded before, so nothing is copied again, not even
  // extra worlds that are missing.
  if (fs::exists(data_home / layout::MAIN_WORLD)) return;
  const auto sample = bundle / layout::SAMPLE / layout::MAIN_WORLD;
  if (!fs::is_regular_file(sample))
    throw LaunchError("the sample world is missing: " + sample.string());
  fs::copy_file(sample, data_home / layout::MAIN_WORLD);
  fs::create_directories(layout::worlds(data_home));
  std::error_code ec;
  // A missing or unreadable sample worlds folder ends the loop quietly; only regular files with
  // the world extension are copied, and existing files are never overwritten.
  for (fs::directory_iterator it(layout::worlds(bundle / layout::SAMPLE), ec), end;
       !ec && it != end; it.increment(ec)) {
    if (it->path().extension() != layout::WORLD_EXTENSION || !it->is_regular_file()) continue;
    const auto target = layout::worlds(data_home) / it->path().filename();
    if (!fs::exists(target)) fs::copy_file(it->path(), target);
  }
}

bool probe_personal_server() {
  platform::HttpRequest request;
  request.url = std::string(PERSONAL_URL) + "api/caps";
  request.time_limit = std::chrono::seconds(1);
  const auto answer = platform::http_request(request);
  return answer.failure == platform::HttpResponse::Failure::none && answer.status >= 200 &&
         answer.status < 300;
}

void personal(const ModeFile& mode, LauncherSeams& seams) {
  if (!seams.probe()) {
    if (!mode.agent.empty()) {
      platform::ProcessSpec kick;
      kick.argv = platform::kickstart_command(platform::this_os(), platform::user_id(), mode.agent);
      if (!kick.argv.empty()) seams.run(kick);  // its outcome only changes the wait
    }
    // Up to 30 more probes 300 ms apart give the server about nine seconds, plus probe time,
    // before the window opens anyway.
    for (int i = 0; i < 30; ++i) {
      if (seams.probe()) break;
      seams.sleep(std::chrono::milliseconds(300));
    }
  }
  seams.open_window(PERSONAL_URL);
}

namespace {

std::string local_address(unsigned short port) {
  return "http://127.0.0.1:" + std::to_string(port) + "/";
}

// The port this program served on last time, kept beside the window's storage: the page keeps
// its storage (the last world, changes not yet stored) per address. The stand-alone server's
// port is never taken over.
unsigned short remembered_port(const fs::path& window_storage) {
  try {
    const auto text = core::read_file_if_exists(window_storage / layout::WINDOW_PORT);
    const int port = text ? std::atoi(text->c_str()) : 0;
    // Missing or unparseable text, values out of range, and 8765 all give 0, which serve_on treats
    // as no preference; "51234\n" gives 51234.
    return port > 0 && port < 65536 && port != 8765 ? static_cast<unsigned short>(port) : 0;
  } catch (const std::exception&) {
    return 0;
  }
}

void remember_port(const fs::path& window_storage, unsigned short port) {
  try {
    fs::create_directories(window_storage);
    core::write_file_synced(window_storage / layout::WINDOW_PORT, std::to_string(port) + "\n");
  } catch (const std::exception& e) {
    // Failing to record the port is only reported, and the next start may then serve on another
    // address.
    std::fprintf(stderr, "Vantorel: cannot keep the port for the next start: %s\n", e.what());
  }
}

// Serves on `port` when it is free, else on one the system gives. The socket is bound as the
// port is chosen, so that no other program can take it in between.
std::unique_ptr<server::HttpServer> serve_on(const std::shared_ptr<server::Backend>& backend,
                                             unsigned short port) {
  try {
    // Only a bind failure thrown as boost::system::system_error falls through to a system-chosen
    // port.
    if (port) return std::make_unique<server::HttpServer>(backend, port);
  } catch (const boost::system::system_error&) {
  }
  try {
    return std::make_unique<server::HttpServer>(backend, 0);
  } catch (const std::exception& e) {
    throw LaunchError(std::string("cannot listen on 127.0.0.1: ") + e.what());
  }
}

}  // namespace

void demo(const fs::path& bundle, const fs::path& data_home, const ModeFile& mode,
          LauncherSeams& seams) {
  fs::create_directories(data_home);
  // Another process may serve this data home (a second start, the stand-alone server), or be
  // starting to: its window opens there once it says its port; one that goes away leaves the
  // data home to this start.
  std::optional<platform::HomeLock> lock;
  // Each pass checks for a published port before waiting again; after 50 pauses of 200 ms (about
  // 10 s) with no port, the start fails.
  for (int i = 0; !(lock = platform::HomeLock::take(data_home)); ++i) {
    if (const auto port = platform::home_port(data_home))
      return seams.open_window(local_address(*port));
    if (i == 50)
      throw LaunchError(data_home.string() +
                        " is in use by another Vantorel, which does not say its port");
    seams.sleep(std::chrono::milliseconds(200));
  }
  // Seeding happens under the lock, so two starts never copy into the same home at once.
  first_run(bundle, data_home);
  const auto window_storage =
      platform::window_storage(platform::this_os(), platform::Environment::current()).storage;
  const auto backend = std::make_shared<server::Backend>(server::Settings::for_desktop(
      bundle, platform::Environment::current(), data_home, mode.exists && mode.byok));
  server::start_up(*backend);
  const server::ArrivalWatch arrivals(*backend);
  const auto http = serve_on(backend, remembered_port(window_storage));
  const unsigned short port = http->port();
  // The port is published only once the socket is bound, so a second start that reads it finds a
  // listening server.
  lock->set_port(port);
  remember_port(window_storage, port);
  std::thread serving([&] { http->serve(); });
  seams.open_window(local_address(port));
  // Closing the window ends serving: stop, then join, before http, which the thread uses by
  // reference, is destroyed.
  http->stop();
  serving.join();
}

void launch(const fs::path& bundle, const fs::path& data_home, LauncherSeams& seams) {
  const ModeFile mode = read_mode_file(bundle);
  // Only the exact string "personal" selects personal mode; any other value runs the demo.
  if (mode.mode == "personal") return personal(mode, seams);
  demo(bundle, data_home, mode, seams);
}

}  // namespace vantorel::app
