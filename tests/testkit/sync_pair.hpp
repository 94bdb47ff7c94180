#pragma once
// Two devices that keep one data home in step, as people run Vantorel on a laptop and a desktop:
// each device has its own data home, its own Syncthing instance (Debian's `syncthing`) sharing
// that folder with the other, and its own stand-alone server on it. Everything runs on this
// machine's loopback only: see loopback_only_network(). Not thread-safe; owned by
// one test.

#include "testkit/testkit.hpp"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace testkit {

// "" when this process's network has no interface but loopback, as in the namespace that
// ctest starts these tests in (`unshare -n`, then `ip link set lo up`: tests/CMakeLists.txt);
// otherwise why the tests must not start Syncthing here.
std::string loopback_only_network();

// Polls `done` every 100 ms until it holds or `limit` has passed; true when it held.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit);

class SyncPair {
 public:
  enum Device { A = 0, B = 1 };

  // Lays out both devices, puts `seed` (path in the data home → bytes) into A's data home,
  // starts both Syncthing instances with every outside feature off, waits until B holds the
  // seed, then starts a server on each data home. Throws when a step fails or times out, and
  // before anything starts when this thread's network has more than loopback.
  explicit SyncPair(const std::map<fs::path, std::string>& seed);
  ~SyncPair();
  SyncPair(const SyncPair&) = delete;
  SyncPair& operator=(const SyncPair&) = delete;

  const fs::path& home(Device d) const { return devices_[d].home; }
  Server& server(Device d) { return *devices_[d].server; }
  // Syncthing's GUI/REST listener on 127.0.0.1 and its API key.
  unsigned short rest_port(Device d) const { return devices_[d].gui_port; }
  const std::string& api_key(Device d) const { return devices_[d].api_key; }
  const std::string& device_id(Device d) const { return devices_[d].id; }
  // The shared folder's id in both instances.
  static constexpr const char* FOLDER = "vantorel";

  // A request to Syncthing's REST API ("/rest/..."); its answer as JSON. Throws when the
  // instance cannot be reached or answers anything but 200.
  boost::json::value rest(Device d, const std::string& method, const std::string& target);

  // Scans the shared folder now (instead of waiting for the file watcher); returns when done.
  void rescan(Device d);

  // Rescans both devices until both are idle and each has every file the other announced, the
  // conflict copies Syncthing made on the way included. Fails with both instances' state when
  // that does not happen within `limit`.
  ::testing::AssertionResult wait_until_in_sync(
      std::chrono::seconds limit = std::chrono::seconds(30));

  // Syncthing's conflict copies (`<stem>.sync-conflict-<date>-<time>-<id><ext>`) anywhere in
  // the data home but its backups (which do not travel) and Syncthing's temporaries, by path
  // relative to it, sorted.
  std::vector<fs::path> conflict_copies(Device d) const;

  // What Syncthing of device `d` has logged so far, for a failure's message.
  std::string syncthing_log(Device d) const;

 private:
  struct Place {
    std::string name;
    fs::path home, config, user, logs;
    std::string id, api_key;
    unsigned short listen_port = 0, gui_port = 0;
    std::unique_ptr<Child> syncthing;
    std::unique_ptr<Server> server;
  };

  void generate(Place& p);
  // Starts device d's Syncthing and waits until its REST listener answers.
  void start_syncthing(Device d);
  // Throws unless device d's running configuration keeps it to this machine.
  void check_kept_to_loopback(Device d);
  std::string config_xml(const Place& self) const;
  std::string not_in_step(Device d);

  TempDir root_;
  std::array<Place, 2> devices_;
};

}  // namespace testkit
