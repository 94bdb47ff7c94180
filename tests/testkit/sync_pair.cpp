#include "testkit/sync_pair.hpp"

#include "core/fields.hpp"
#include "core/json.hpp"
#include "core/layout.hpp"
#include "store/sync.hpp"

#include <net/if.h>

#include <algorithm>
#include <stdexcept>
#include <thread>

namespace testkit {

namespace {

namespace json = boost::json;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

// What belongs to one device and must not travel; the back end's own list may grow past it.
// One device's whole configuration: the shared folder (watched, reported 1 s after a change),
// both devices at their loopback addresses only, the GUI/REST listener on loopback with an API
// key, and every feature that would reach beyond this machine off: global and local
// discovery, relays, NAT traversal and STUN, usage and crash reports, upgrades. Options left
// out take Syncthing's defaults, but a folder's do not: maxConflicts is given as the GUI would
// (10), since without it the version that loses a conflict is deleted instead of kept.
const char* const CONFIG = R"(<configuration version="36">
  <folder id="@FOLDER@" label="Vantorel" path="@HOME@" type="sendreceive" rescanIntervalS="3600" fsWatcherEnabled="true" fsWatcherDelayS="1" ignorePerms="false" autoNormalize="true">
    <filesystemType>basic</filesystemType>
    <device id="@A@"></device>
    <device id="@B@"></device>
    <minDiskFree unit="%">0</minDiskFree>
    <markerName>.stfolder</markerName>
    <maxConflicts>10</maxConflicts>
  </folder>
  <device id="@A@" name="A" compression="metadata" introducer="false">
    <address>@A_ADDRESS@</address>
    <autoAcceptFolders>false</autoAcceptFolders>
  </device>
  <device id="@B@" name="B" compression="metadata" introducer="false">
    <address>@B_ADDRESS@</address>
    <autoAcceptFolders>false</autoAcceptFolders>
  </device>
  <gui enabled="true" tls="false">
    <address>127.0.0.1:@GUI_PORT@</address>
    <apikey>@API_KEY@</apikey>
  </gui>
  <options>
    <listenAddress>@LISTEN@</listenAddress>
    <globalAnnounceEnabled>false</globalAnnounceEnabled>
    <localAnnounceEnabled>false</localAnnounceEnabled>
    <relaysEnabled>false</relaysEnabled>
    <natEnabled>false</natEnabled>
    <stunKeepaliveStartS>0</stunKeepaliveStartS>
    <stunKeepaliveMinS>0</stunKeepaliveMinS>
    <announceLANAddresses>false</announceLANAddresses>
    <urAccepted>-1</urAccepted>
    <crashReportingEnabled>false</crashReportingEnabled>
    <autoUpgradeIntervalH>0</autoUpgradeIntervalH>
    <startBrowser>false</startBrowser>
    <reconnectionIntervalS>5</reconnectionIntervalS>
    <minHomeDiskFree unit="%">0</minHomeDiskFree>
  </options>
</configuration>
)";

// `text` with every placeholder replaced by its value.
std::string with_values(std::string text, const std::map<std::string, std::string>& values) {
  for (const auto& [key, value] : values)
    for (auto at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
      text.replace(at, key.size(), value);
  return text;
}

std::vector<std::string> interfaces() {
  std::vector<std::string> names;
  if (auto* list = ::if_nameindex()) {
    for (auto* i = list; i->if_index != 0; ++i) names.emplace_back(i->if_name);
    ::if_freenameindex(list);
  }
  return names;
}

// Throws unless this thread's network has no interface but loopback.
void require_loopback_only() {
  const auto names = interfaces();
  if (names == std::vector<std::string>{"lo"}) return;
  std::string all;
  for (const auto& n : names) all += " " + n;
  throw std::runtime_error("a network with more than loopback:" + all +
                           " (run in a network namespace with only loopback: unshare -n)");
}

std::string xml_escaped(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '"')
      out += "&quot;";
    else
      out += c;
  }
  return out;
}

std::string loopback(unsigned short port) {
  return "tcp://127.0.0.1:" + std::to_string(port);
}

// A whole-number member of a REST answer, -1 when absent or not whole.
std::int64_t integer(const json::value& doc, std::string_view key) {
  const auto* v = vantorel::core::fields::member(doc, key);
  const auto n = v ? vantorel::core::as_integer(*v) : std::nullopt;
  return n ? *n : -1;
}

}  // namespace

std::string loopback_only_network() {
  const auto names = interfaces();
  if (names == std::vector<std::string>{"lo"}) return "";
  return "this network has more than loopback; the tests that start Syncthing run only in a "
         "network "
         "namespace of their own (unshare -n, then ip link set lo up), as ctest starts them";
}

bool eventually(const std::function<bool()>& done, milliseconds limit) {
  const auto deadline = steady_clock::now() + limit;
  for (;;) {
    if (done()) return true;
    if (steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(milliseconds(100));
  }
}

SyncPair::SyncPair(const std::map<fs::path, std::string>& seed) {
  require_loopback_only();
  for (int d : {A, B}) {
    auto& p = devices_[d];
    p.name = d == A ? "A" : "B";
    p.home = root_ / p.name / "home";
    p.config = root_ / p.name / "syncthing";
    p.user = root_ / p.name / "user";
    p.logs = root_ / p.name / "logs";
    p.api_key = "vantorel-test-" + p.name;
    // The network namespace is this test's alone: fixed ports meet nobody else's (the servers
    // take theirs from the ephemeral range above them).
    p.listen_port = static_cast<unsigned short>(22001 + d);
    p.gui_port = static_cast<unsigned short>(18401 + d);
    for (const auto& dir : {p.home, p.config, p.user, p.logs}) fs::create_directories(dir);
    // Syncthing makes the folder marker only for a folder it is told to add while running; a
    // configured folder without one is refused as possibly lost.
    fs::create_directories(p.home / ".stfolder");
    // What the back end writes at its first start, there before the sync tool first looks.
    write_text(p.home / ".stignore", vantorel::store::ignore_text());
    generate(p);
  }
  for (const auto& [path, bytes] : seed) write_text(devices_[A].home / path, bytes);
  // One after the other: each instance dials the other from its own listening port, and two
  // such dials at the same moment make one TCP connection on which both sides wait to be
  // answered as clients until a 20 s time-out. The first one's dial fails at once instead.
  for (int d : {A, B}) start_syncthing(Device(d));
  if (const auto synced = wait_until_in_sync(); !synced)
    throw std::runtime_error(std::string("the seed did not reach B: ") + synced.message());
  for (auto& p : devices_)
    p.server = std::make_unique<Server>(
        p.home, std::map<std::string, std::string>{
                    {"HOME", p.user.string()}, {"KESTREN_OUTBOX", (p.user / "archives").string()}});
}

SyncPair::~SyncPair() = default;

void SyncPair::start_syncthing(Device d) {
  auto& p = devices_[d];
  // The configuration is written whole before the first start: Syncthing never runs with its
  // defaults, which announce the device to the world and look for relays.
  write_text(p.config / "config.xml", config_xml(p));
  p.syncthing = std::make_unique<Child>(
      // Killed with this process too, should it end without its destructors.
      std::vector<std::string>{"setpriv", "--pdeathsig", "KILL", "syncthing", "serve",
                               "--home=" + p.config.string(), "--no-browser", "--no-restart",
                               "--no-upgrade"},
      std::map<std::string, std::string>{{"HOME", p.user.string()},
                                         {"STNOUPGRADE", "1"},
                                         {"STNORESTART", "1"},
                                         // one process: no monitor that would outlive a kill
                                         {"STMONITORED", "yes"},
                                         // no hashing benchmark at the start
                                         {"STHASHING", "minio"}},
      p.logs);
  const bool up = eventually(
      [&] {
        try {
          return rest(d, "GET", "/rest/system/ping").is_object();
        } catch (const std::runtime_error&) {
          return false;
        }
      },
      std::chrono::seconds(20));
  if (!up) throw std::runtime_error("Syncthing did not answer:\n" + syncthing_log(d));
  check_kept_to_loopback(d);
}

void SyncPair::check_kept_to_loopback(Device d) {
  const auto options = rest(d, "GET", "/rest/config/options");
  const auto expected = vantorel::core::parse_json(
      R"({"globalAnnounceEnabled": false, "localAnnounceEnabled": false, "relaysEnabled": false,
          "natEnabled": false, "urAccepted": -1, "crashReportingEnabled": false,
          "autoUpgradeIntervalH": 0})");
  for (const auto& [key, value] : expected.as_object()) {
    const auto* actual = vantorel::core::fields::member(options, key);
    if (!actual || *actual != value)
      throw std::runtime_error("Syncthing runs with " + std::string(key) +
                               " on: " + vantorel::core::write_compact_json(options));
  }
  const auto devices = rest(d, "GET", "/rest/config/devices");
  for (const auto& device : devices.as_array())
    for (const auto& address : device.at("addresses").as_array())
      if (!address.as_string().starts_with("tcp://127.0.0.1:"))
        throw std::runtime_error("Syncthing knows an address off this machine: " +
                                 vantorel::core::write_compact_json(device));
}

void SyncPair::generate(Place& p) {
  Child gen({"syncthing", "generate", "--home=" + p.config.string(), "--no-default-folder",
             "--skip-port-probing"},
            {{"HOME", p.user.string()}}, p.logs);
  if (gen.wait(std::chrono::seconds(30)) != 0)
    throw std::runtime_error("syncthing generate failed: " + gen.out() + gen.err());
  const std::string text = gen.out() + gen.err();
  const std::string label = "Device ID: ";
  const auto at = text.find(label);
  if (at == std::string::npos) throw std::runtime_error("no device id in: " + text);
  const auto begin = at + label.size();
  p.id = text.substr(begin, text.find_first_of(" \r\n", begin) - begin);
}

std::string SyncPair::config_xml(const Place& self) const {
  const auto& a = devices_[A];
  const auto& b = devices_[B];
  return with_values(CONFIG, {{"@FOLDER@", FOLDER},
                              {"@HOME@", xml_escaped(self.home.string())},
                              {"@A@", a.id},
                              {"@B@", b.id},
                              {"@A_ADDRESS@", loopback(a.listen_port)},
                              {"@B_ADDRESS@", loopback(b.listen_port)},
                              {"@LISTEN@", loopback(self.listen_port)},
                              {"@GUI_PORT@", std::to_string(self.gui_port)},
                              {"@API_KEY@", self.api_key}});
}

json::value SyncPair::rest(Device d, const std::string& method, const std::string& target) {
  const auto& p = devices_[d];
  // HTTP/1.0: the answer comes whole, not chunked, and the connection closes after it.
  const auto reply =
      raw_request(p.gui_port, method + " " + target + " HTTP/1.0\r\n" +
                                  "Host: 127.0.0.1:" + std::to_string(p.gui_port) +
                                  "\r\nX-API-Key: " + p.api_key + "\r\nContent-Length: 0\r\n\r\n");
  if (reply.status != 200)
    throw std::runtime_error(p.name + " " + method + " " + target + ": " + reply.raw);
  if (reply.body.empty()) return json::value();
  return reply.json();
}

void SyncPair::rescan(Device d) {
  rest(d, "POST", "/rest/db/scan?folder=" + std::string(FOLDER));
}

std::string SyncPair::not_in_step(Device d) {
  const auto& other = devices_[1 - d];
  const std::string name = devices_[d].name + ": ";
  const auto connections = rest(d, "GET", "/rest/system/connections");
  const auto* connected = vantorel::core::fields::member(connections, "connections");
  connected = connected ? vantorel::core::fields::member(*connected, other.id) : nullptr;
  connected = connected ? vantorel::core::fields::member(*connected, "connected") : nullptr;
  if (!connected || !connected->is_bool() || !connected->get_bool())
    return name + "not connected to " + other.name;
  const auto status = rest(d, "GET", "/rest/db/status?folder=" + std::string(FOLDER));
  const auto* state = vantorel::core::fields::member(status, "state");
  if (!state || *state != "idle" || integer(status, "needTotalItems") != 0 ||
      integer(status, "pullErrors") != 0)
    return name + vantorel::core::write_compact_json(status);
  const auto completion =
      rest(d, "GET", "/rest/db/completion?folder=" + std::string(FOLDER) + "&device=" + other.id);
  if (integer(completion, "completion") != 100 || integer(completion, "needItems") != 0 ||
      integer(completion, "needDeletes") != 0)
    return name + other.name + " lacks " + vantorel::core::write_compact_json(completion);
  return "";
}

::testing::AssertionResult SyncPair::wait_until_in_sync(std::chrono::seconds limit) {
  const auto deadline = steady_clock::now() + limit;
  std::string why;
  while (steady_clock::now() < deadline) {
    // A scan of both first: a change (or a conflict copy) the watchers have not reported yet
    // would otherwise look as if it were in step.
    rescan(A);
    rescan(B);
    why = not_in_step(A);
    if (why.empty()) why = not_in_step(B);
    if (why.empty()) return ::testing::AssertionSuccess();
    std::this_thread::sleep_for(milliseconds(200));
  }
  return ::testing::AssertionFailure()
         << "not in step after " << limit.count() << " s: " << why << "\n--- A's Syncthing\n"
         << syncthing_log(A) << "\n--- B's Syncthing\n"
         << syncthing_log(B);
}

std::vector<fs::path> SyncPair::conflict_copies(Device d) const {
  std::vector<fs::path> copies;
  // What the back end keeps of them in its backups does not travel.
  const auto kept = vantorel::layout::backups(home(d));
  for (auto it = fs::recursive_directory_iterator(home(d));
       it != fs::recursive_directory_iterator(); ++it) {
    if (it->path() == kept) {
      it.disable_recursion_pending();
      continue;
    }
    // A copy still in transit (Syncthing's temporary of it, left behind when the copy went
    // away before it arrived) is no copy.
    const auto name = it->path().filename().string();
    const bool in_transit = name.starts_with(".syncthing.") || name.starts_with("~syncthing~");
    if (name.find(".sync-conflict-") != std::string::npos && !in_transit)
      copies.push_back(fs::relative(it->path(), home(d)));
  }
  std::sort(copies.begin(), copies.end());
  return copies;
}

std::string SyncPair::syncthing_log(Device d) const {
  const auto& p = devices_[d];
  return p.syncthing ? p.syncthing->out() + p.syncthing->err() : "";
}

}  // namespace testkit
