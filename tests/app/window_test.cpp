// The desktop program with its window, on a virtual X server: the window, the page from the
// back end, script-opened windows going to the browser, and closing.
#include "app/window.hpp"

#include "backup/snapshots.hpp"
#include "core/json.hpp"
#include "core/layout.hpp"
#include "testkit/testkit.hpp"

#include <gtest/gtest.h>
#include <boost/json/serialize.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
namespace backup = vantorel::backup;
using namespace std::chrono_literals;

// The web engine's own switch that keeps the page's requests for other hosts on this machine:
// they go to a proxy on a loopback port where nothing listens (the window's own back end, on
// 127.0.0.1, is never reached through a proxy).
constexpr const char* NO_OUTSIDE_HOSTS = "--proxy-server=127.0.0.1:9";

struct ToolResult {
  int status = -1;
  std::string out;
};

// Runs a desktop tool against `display` and waits for it.
ToolResult run_tool(const std::vector<std::string>& argv, const std::string& display,
                    std::chrono::milliseconds limit = 30s) {
  testkit::TempDir logs;
  testkit::Child tool(argv, {{"DISPLAY", display}}, logs.path());
  ToolResult r;
  r.status = tool.wait(limit);
  r.out = tool.out();
  return r;
}

bool accepts_clients(const std::string& display) {
  xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
  const bool ok = xcb_connection_has_error(c) == 0;
  xcb_disconnect(c);
  return ok;
}

// A private X server on a display number it chooses itself; stopped at the end of the scope.
// A server that does not take a client (its socket can be lost to another server on the same
// number that is just shutting down) is replaced by a fresh one.
class VirtualDisplay {
 public:
  VirtualDisplay() {
    for (int attempt = 0; attempt < 3 && name_.empty(); ++attempt) {
      stop();
      try {
        server_ = std::make_unique<testkit::Child>(
            std::vector<std::string>{"Xvfb", "-displayfd", "1", "-screen", "0", "1600x1000x24",
                                     "-nolisten", "tcp"},
            std::map<std::string, std::string>{}, logs_.path());
      } catch (const std::exception& e) {
        failure_ = e.what();
        return;
      }
      const auto number = server_->wait_line(20s);
      if (!number.empty() && accepts_clients(":" + number)) name_ = ":" + number;
    }
  }
  ~VirtualDisplay() { stop(); }
  bool up() const { return !name_.empty(); }
  const std::string& name() const { return name_; }
  // What the server said, or why it could not be started.
  std::string log() const { return server_ ? server_->err() : failure_; }

 private:
  void stop() {
    if (!server_) return;
    server_->signal(SIGTERM);
    server_->wait(5s);
    server_.reset();
  }

  testkit::TempDir logs_;
  std::unique_ptr<testkit::Child> server_;
  std::string name_;
  std::string failure_;
};

// Asks a window to close the way a window manager does when its close button is pressed:
// WM_DELETE_WINDOW through WM_PROTOCOLS.
void close_like_a_window_manager(const std::string& display, std::uint32_t window) {
  xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
  ASSERT_EQ(xcb_connection_has_error(c), 0);
  auto atom = [c](const std::string& name) {
    auto* reply = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.c_str()), nullptr);
    const xcb_atom_t a = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return a;
  };
  xcb_client_message_event_t event{};
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = window;
  event.type = atom("WM_PROTOCOLS");
  event.data.data32[0] = atom("WM_DELETE_WINDOW");
  event.data.data32[1] = XCB_CURRENT_TIME;
  // Checked, so that the server has taken the event before this connection goes away: an event
  // only flushed and then disconnected was now and then never delivered.
  auto* error = xcb_request_check(c, xcb_send_event_checked(c, 0, window, XCB_EVENT_MASK_NO_EVENT,
                                                            reinterpret_cast<const char*>(&event)));
  if (error) ADD_FAILURE() << "X error " << int(error->error_code) << " closing the window";
  std::free(error);
  xcb_disconnect(c);
}

// The TCP ports on 127.0.0.1 that process `pid` listens on, read from /proc.
std::vector<unsigned short> listening_ports(pid_t pid) {
  const fs::path proc = "/proc/" + std::to_string(pid);
  std::set<std::string> inodes;
  std::error_code ec;
  for (fs::directory_iterator it(proc / "fd", ec), end; !ec && it != end; it.increment(ec)) {
    const auto target = fs::read_symlink(it->path(), ec).string();
    if (target.starts_with("socket:[")) inodes.insert(target.substr(8, target.size() - 9));
  }
  std::vector<unsigned short> ports;
  std::ifstream table(proc / "net" / "tcp");
  std::string line;
  std::getline(table, line);  // the heading
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
        timeout >> inode;
    if (state == "0A" && local.starts_with("0100007F:") && inodes.count(inode)) {
      ports.push_back(static_cast<unsigned short>(std::stoul(local.substr(9), nullptr, 16)));
    }
  }
  return ports;
}

// The visible top-level windows named exactly "Vantorel", once at least one is there.
std::vector<std::uint32_t> vantorel_windows(const std::string& display,
                                            std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::vector<std::uint32_t> ids;
  while (ids.empty() && std::chrono::steady_clock::now() < deadline) {
    const auto found =
        run_tool({"xdotool", "search", "--onlyvisible", "--name", "^Vantorel$"}, display);
    std::istringstream lines(found.out);
    for (std::string id; std::getline(lines, id);) {
      if (!id.empty()) ids.push_back(static_cast<std::uint32_t>(std::stoul(id)));
    }
    if (ids.empty()) std::this_thread::sleep_for(200ms);
  }
  return ids;
}

// Width and height of a window as xdotool reports them ("1320x860").
std::string window_size(const std::string& display, std::uint32_t window) {
  const auto r = run_tool({"xdotool", "getwindowgeometry", std::to_string(window)}, display);
  std::smatch m;
  return std::regex_search(r.out, m, std::regex(R"(Geometry: (\d+x\d+))")) ? m[1].str() : r.out;
}

fs::path screenshot_dir() {
  return testkit::bin_dir().parent_path() / "window-screenshots";
}

// A screenshot of the whole screen; returns the file.
fs::path screenshot(const std::string& display, const std::string& name) {
  fs::create_directories(screenshot_dir());
  const auto file = screenshot_dir() / name;
  const auto r =
      run_tool({"import", "-display", display, "-window", "root", file.string()}, display);
  EXPECT_EQ(r.status, 0) << r.out;
  return file;
}

std::string image_query(const fs::path& image, const std::string& format) {
  return run_tool({"convert", image.string(), "-format", format, "info:"}, "").out;
}

std::size_t count_lines(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// Waits until `check` holds, looking every 100 ms; returns whether it did in time.
bool eventually(const std::function<bool()>& check, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (check()) return true;
    std::this_thread::sleep_for(100ms);
  }
  return check();
}

// The desktop program in a private program folder, with a private data home and desktop
// openers that record their arguments instead of starting a browser or a mail program.
class DesktopProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!display_.up()) GTEST_SKIP() << "Xvfb cannot start here: " << display_.log();
    program_ = testkit::install_copy(dir_ / "install", "vantorel");
    for (const char* tool : {"xdg-open", "xdg-email"}) {
      testkit::write_text(dir_ / "fakes" / tool, "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" +
                                                     (dir_ / tool).string() + ".calls'\n");
      fs::permissions(dir_ / "fakes" / tool, fs::perms::owner_all, fs::perm_options::add);
    }
  }

  fs::path share() const { return dir_ / "install" / "share" / "vantorel"; }
  fs::path data_home() const { return dir_ / "data" / "Vantorel"; }
  std::string calls(const std::string& tool) const {
    return fs::exists(dir_ / (tool + ".calls")) ? testkit::read_text(dir_ / (tool + ".calls")) : "";
  }

  void start() {
    program_child_ = std::make_unique<testkit::Child>(
        std::vector<std::string>{program_.string()},
        std::map<std::string, std::string>{{"HOME", (dir_ / "user").string()},
                                           {"XDG_DATA_HOME", (dir_ / "data").string()},
                                           {"DISPLAY", display_.name()},
                                           {"PATH", (dir_ / "fakes").string() + ":/usr/bin:/bin"},
                                           {"QTWEBENGINE_CHROMIUM_FLAGS", NO_OUTSIDE_HOSTS}},
        dir_.path());
  }

  // The one visible program window, found within a minute (the web engine starts slowly on a
  // loaded machine).
  std::uint32_t the_window() {
    const auto ids = vantorel_windows(display_.name(), 60s);
    EXPECT_EQ(ids.size(), 1u) << child().err() << "\nX server: " << display_.log()
                              << "\nits windows:\n"
                              << run_tool({"xwininfo", "-root", "-tree"}, display_.name()).out;
    return ids.empty() ? 0 : ids.front();
  }

  testkit::Child& child() { return *program_child_; }

  // A left click at a point of the window.
  void click(std::uint32_t window, int x, int y) {
    run_tool({"xdotool", "mousemove", "--window", std::to_string(window), std::to_string(x),
              std::to_string(y), "click", "1"},
             display_.name());
  }

  VirtualDisplay display_;
  testkit::TempDir dir_;
  fs::path program_;
  std::unique_ptr<testkit::Child> program_child_;
};

TEST_F(DesktopProgram, WindowShowsTheServedPageAndClosingEndsTheProgramPromptly) {
  start();
  const auto window = the_window();
  ASSERT_NE(window, 0u);
  EXPECT_EQ(window_size(display_.name(), window), "1320x860");
  const auto hints =
      run_tool({"xprop", "-id", std::to_string(window), "WM_NORMAL_HINTS"}, display_.name());
  EXPECT_NE(hints.out.find("minimum size: 900 by 600"), std::string::npos) << hints.out;
  EXPECT_TRUE(fs::exists(data_home() / "data.json"));
  const auto snapshots = vantorel::layout::snapshots(data_home());
  EXPECT_TRUE(fs::exists(snapshots) && !fs::is_empty(snapshots)) << "a start-up snapshot";

  const auto ports = listening_ports(child().pid());
  ASSERT_EQ(ports.size(), 1u) << "the back end listens on one loopback port";
  EXPECT_EQ(testkit::request(ports[0], "GET", "/").status, 200);

  // The page paints itself some time after the window maps: a blank window has one colour (two
  // with the black screen around it).
  fs::path shot;
  EXPECT_TRUE(eventually(
      [&] {
        shot = screenshot(display_.name(), "main.png");
        return std::atoi(image_query(shot, "%k").c_str()) > 8;
      },
      30s))
      << shot;

  // A request still being read when the window closes must not hold the program open.
  const int busy = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(ports[0]);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(busy, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  const std::string partial =
      "POST /api/data HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 100\r\n\r\n{";
  ASSERT_EQ(::send(busy, partial.data(), partial.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(partial.size()));

  close_like_a_window_manager(display_.name(), window);
  EXPECT_EQ(child().wait(2s), 0) << child().err();
  ::close(busy);
}

TEST_F(DesktopProgram, PageOpenedAddressesGoToTheBrowserNeverIntoASecondWindow) {
  // On load the page opens a mail link and a blank page, which must come to nothing, then a web
  // page, which must go to the browser. The whole page is a link to another site; its colour
  // shows that the page was painted and is still there after the click.
  testkit::write_text(share() / "index.html", R"html(<!doctype html>
<html><body style="margin:0">
<a href="https://example.invalid/clicked"
   style="position:fixed; inset:0; width:100%; height:100%; background:#36a852">elsewhere</a>
<script>
window.open("mailto:x@example.invalid");
window.open("about:blank");
window.open("https://example.invalid/x");
</script>
</body></html>
)html");
  start();
  const auto window = the_window();
  ASSERT_NE(window, 0u);

  ASSERT_TRUE(eventually([&] { return !calls("xdg-open").empty(); }, 30s)) << child().err();
  click(window, 660, 430);
  ASSERT_TRUE(eventually([&] { return count_lines(calls("xdg-open")) >= 2; }, 10s))
      << calls("xdg-open");
  std::this_thread::sleep_for(1s);  // time for any stray opener or window to show up
  EXPECT_EQ(calls("xdg-open"), "https://example.invalid/x\nhttps://example.invalid/clicked\n");
  EXPECT_EQ(calls("xdg-email"), "");
  EXPECT_EQ(vantorel_windows(display_.name(), 5s).size(), 1u) << "no second window opens";

  fs::path shot;
  EXPECT_TRUE(eventually(
      [&] {
        shot = screenshot(display_.name(), "opened-addresses.png");
        return image_query(shot, "%[hex:p{660,430}]").starts_with("36A852");
      },
      30s))
      << "the page from the back end is still in the window: " << shot;

  close_like_a_window_manager(display_.name(), window);
  EXPECT_EQ(child().wait(2s), 0) << child().err();
}

TEST_F(DesktopProgram, InPageFullScreenIsGrantedAndLeft) {
  // The page reports each step by opening an address, which the recording opener keeps.
  testkit::write_text(share() / "index.html", R"html(<!doctype html>
<html><body style="margin:0">
<button id="b" style="position:fixed; inset:0; width:100%; height:100%; border:0">full screen</button>
<script>
document.getElementById("b").addEventListener("click", () =>
  document.documentElement.requestFullscreen().then(
    () => window.open("https://example.invalid/on"),
    () => window.open("https://example.invalid/refused")), {once: true});
// Leaving full screen can bring the change event twice under Xvfb: the first one is reported.
let left = false;
document.addEventListener("fullscreenchange", () => {
  if (document.fullscreenElement) setTimeout(() => document.exitFullscreen(), 300);
  else if (!left) window.open("https://example.invalid/off"), left = true;
});
</script>
</body></html>
)html");
  start();
  const auto window = the_window();
  ASSERT_NE(window, 0u);

  // The click is the user gesture that a page needs to ask for full screen. The page may still
  // be loading when the window first shows, so the click is repeated until the page answers.
  ASSERT_TRUE(eventually(
      [&] {
        click(window, 660, 430);
        return eventually([&] { return !calls("xdg-open").empty(); }, 3s);
      },
      30s))
      << child().err();
  ASSERT_TRUE(eventually([&] { return count_lines(calls("xdg-open")) >= 2; }, 10s))
      << calls("xdg-open");
  EXPECT_EQ(calls("xdg-open"), "https://example.invalid/on\nhttps://example.invalid/off\n");

  close_like_a_window_manager(display_.name(), window);
  EXPECT_EQ(child().wait(2s), 0) << child().err();
}

// A world of the root alone (no welcome, no tour), put in place before the first start.
void write_plain_world(const fs::path& data_home) {
  testkit::write_text(data_home / "data.json",
                      R"({"name": "テスト", "nodes": {"root": {"id": "root",
    "parent": null, "title": "はじまり", "x": 0, "y": 0}}, "links": []})");
}

// The topic under the root titled `title` in the stored world, as JSON text ("" when none).
std::string stored_topic(const fs::path& data_home, const std::string& title) {
  const auto doc = vantorel::core::parse_json(testkit::read_text(data_home / "data.json"));
  for (const auto& [id, node] : doc.at("nodes").as_object()) {
    const auto* t = node.as_object().if_contains("title");
    if (t && t->is_string() && t->get_string() == title) return boost::json::serialize(node);
  }
  return "";
}

class DesktopClosing : public DesktopProgram {
 protected:
  // Once the page shows the world, types as a person does: a topic made with Tab and named, then
  // a post written in the composer and added with Enter. Returns right after the last key.
  std::uint32_t type_topic_and_post(const std::string& title, const std::string& post) {
    const auto window = the_window();
    EXPECT_TRUE(eventually(
        [&] {
          return std::atoi(image_query(screenshot(display_.name(), "closing.png"), "%k").c_str()) >
                 8;
        },
        30s));
    std::this_thread::sleep_for(1s);
    click(window, 400, 300);
    key(window, {"Tab"});
    run_tool({"xdotool", "type", "--delay", "20", title}, display_.name());
    key(window, {"Return"});
    click(window, 1150, 790);  // the composer
    run_tool({"xdotool", "type", "--delay", "20", post}, display_.name());
    key(window, {"Return"});
    return window;
  }

  void key(std::uint32_t window, const std::vector<std::string>& keys) {
    std::vector<std::string> argv{"xdotool", "key", "--window", std::to_string(window)};
    argv.insert(argv.end(), keys.begin(), keys.end());
    run_tool(argv, display_.name());
  }
};

TEST_F(DesktopClosing, ClosedRightAfterTheLastKey_EverythingTypedIsStored) {
  write_plain_world(data_home());
  start();
  const auto window = type_topic_and_post("kaimono", "gyunyu to pan");
  close_like_a_window_manager(display_.name(), window);
  EXPECT_EQ(child().wait(10s), 0) << child().err();
  const auto topic = stored_topic(data_home(), "kaimono");
  EXPECT_NE(topic.find(R"("text":"gyunyu to pan")"), std::string::npos) << topic;
}

TEST_F(DesktopClosing, ChangesThatCannotBeStoredAreAskedAbout_AndSentAfterTheNextStart) {
  write_plain_world(data_home());
  // A folder where the world's temporary file goes: every save fails.
  fs::create_directories(data_home() / "data.tmp" / "blocked");
  start();
  const auto window = type_topic_and_post("nimotsu", "kasa");
  close_like_a_window_manager(display_.name(), window);
  ASSERT_TRUE(eventually([&] { return vantorel_windows(display_.name(), 1s).size() == 2; }, 15s))
      << "a dialog asks before closing";
  screenshot(display_.name(), "closing-unsaved.png");
  for (const auto id : vantorel_windows(display_.name(), 1s)) {
    if (id != window)
      run_tool({"xdotool", "windowfocus", "--sync", std::to_string(id), "key", "Escape"},
               display_.name());
  }
  ASSERT_TRUE(eventually([&] { return vantorel_windows(display_.name(), 1s).size() == 1; }, 10s));
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(vantorel_windows(display_.name(), 1s), std::vector<std::uint32_t>{window})
      << "閉じない keeps the window";

  // A logout does not ask, even with the question on screen: the page keeps the changes for
  // the next start.
  close_like_a_window_manager(display_.name(), window);
  ASSERT_TRUE(eventually([&] { return vantorel_windows(display_.name(), 1s).size() == 2; }, 15s));
  child().signal(SIGTERM);
  EXPECT_EQ(child().wait(10s), 0) << child().err();
  EXPECT_EQ(stored_topic(data_home(), "nimotsu"), "");
  fs::remove_all(data_home() / "data.tmp");
  start();
  EXPECT_TRUE(eventually(
      [&] {
        return stored_topic(data_home(), "nimotsu").find(R"("text":"kasa")") != std::string::npos;
      },
      60s))
      << testkit::read_text(data_home() / "data.json");
  close_like_a_window_manager(display_.name(), the_window());
  EXPECT_EQ(child().wait(10s), 0) << child().err();
}

TEST_F(DesktopProgram, ASecondStartOnTheSameDataHomeOpensOnTheBackEndThatServesIt) {
  // The stand-alone server on the desktop's data home, with a page of its own that says where
  // it was loaded from by opening an address.
  const auto server = testkit::install_copy(dir_ / "server", "vantorel-server");
  testkit::write_text(
      dir_ / "server" / "share" / "vantorel" / "index.html",
      R"(<!doctype html><script>window.open("https://example.invalid/served-by-the-server")</script>)");
  fs::create_directories(data_home());
  const unsigned short port = testkit::free_port();
  testkit::Child serving(
      {server.string()},
      {{"KESTREN_DATA", data_home().string()}, {"KESTREN_PORT", std::to_string(port)}},
      dir_ / "server");
  ASSERT_NE(serving.wait_line().find("http://localhost:"), std::string::npos) << serving.err();

  start();
  const auto window = the_window();
  ASSERT_NE(window, 0u);
  EXPECT_TRUE(eventually(
      [&] { return calls("xdg-open") == "https://example.invalid/served-by-the-server\n"; }, 30s))
      << calls("xdg-open") << child().err();
  EXPECT_TRUE(listening_ports(child().pid()).empty()) << "no second back end";
  close_like_a_window_manager(display_.name(), window);
  EXPECT_EQ(child().wait(10s), 0) << child().err();
  EXPECT_EQ(testkit::request(port, "GET", "/api/caps").status, 200) << "the server serves on";
  serving.signal(SIGTERM);
  EXPECT_EQ(serving.wait(), 0);
}

// Without any display the program still serves, in the terminal form, and says why.
TEST(DesktopProgramWithoutDisplay, TerminalFormWithALineOnStandardError) {
  testkit::TempDir dir;
  const auto program = testkit::install_copy(dir / "install", "vantorel");
  testkit::Child child({program.string()}, {{"HOME", (dir / "user").string()}}, dir.path());
  const auto line = child.wait_line();
  EXPECT_NE(line.find("http://127.0.0.1:"), std::string::npos) << line << child.err();
  EXPECT_NE(child.err().find("no display"), std::string::npos) << child.err();
  child.signal(SIGTERM);
  EXPECT_EQ(child.wait(2s), 0);
}

}  // namespace
