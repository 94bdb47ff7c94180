#include "app/launcher.hpp"

#include "core/json.hpp"
#include "testkit/testkit.hpp"

#include <gtest/gtest.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <cstdlib>
#include <regex>
#include <vector>

namespace vantorel::app {
namespace {

namespace json = boost::json;
using testkit::read_text;
using testkit::write_text;

// A program folder with a sample main world and two sample worlds.
struct Bundle {
  testkit::TempDir dir;
  Bundle() {
    write_text(dir / "sample" / "data.json", R"({"name": "sample"})");
    write_text(dir / "sample" / "worlds" / "w1.json", R"({"name": "one"})");
    write_text(dir / "sample" / "worlds" / "w2.json", R"({"name": "two"})");
    // A non-JSON file in sample/worlds, used to check that it is not copied.
    write_text(dir / "sample" / "worlds" / "notes.txt", "not a world");
  }
  const fs::path& path() const { return dir.path(); }
};

TEST(FirstRun, SeedsAnEmptyDataHomeOnce) {
  Bundle bundle;
  testkit::TempDir home;
  // The data folder is two levels below an empty home, so first_run must create it.
  const auto data = home / "a" / "Vantorel";
  first_run(bundle.path(), data);
  EXPECT_EQ(read_text(data / "data.json"), R"({"name": "sample"})");
  EXPECT_EQ(read_text(data / "worlds" / "w1.json"), R"({"name": "one"})");
  EXPECT_TRUE(fs::exists(data / "worlds" / "w2.json"));
  EXPECT_FALSE(fs::exists(data / "worlds" / "notes.txt"));

  fs::remove(data / "worlds" / "w2.json");
  first_run(bundle.path(), data);  // data.json is there: nothing more is copied
  EXPECT_FALSE(fs::exists(data / "worlds" / "w2.json"));
}

// With only data.json already present, no worlds folder is created and data.json keeps its
// content.
TEST(FirstRun, DataJsonWithoutWorldsFolderCopiesNothing) {
  Bundle bundle;
  testkit::TempDir home;
  write_text(home / "data.json", "{}");
  first_run(bundle.path(), home.path());
  EXPECT_EQ(read_text(home / "data.json"), "{}");
  EXPECT_FALSE(fs::exists(home / "worlds"));
}

// Without data.json the sample is copied, but a world file already in the home is not overwritten.
TEST(FirstRun, ExistingWorldFileKeepsItsContent) {
  Bundle bundle;
  testkit::TempDir home;
  write_text(home / "worlds" / "w1.json", "mine");
  first_run(bundle.path(), home.path());
  EXPECT_EQ(read_text(home / "worlds" / "w1.json"), "mine");
  EXPECT_TRUE(fs::exists(home / "worlds" / "w2.json"));
  EXPECT_TRUE(fs::exists(home / "data.json"));
}

// Both folders are empty, so there is no sample to copy.
TEST(FirstRun, MissingSampleIsALaunchError) {
  testkit::TempDir bundle, home;
  EXPECT_THROW(first_run(bundle.path(), home.path()), LaunchError);
}

TEST(ModeFile, ModeAndByokFollowTheTruthRule) {
  struct Case {
    const char* file;  // nullptr: no mode.json
    const char* mode;
    bool byok;
  };
  // Without a file the mode is demo, and a mode text is kept as written, including its case; byok
  // follows JSON truth: true, 1 and non-empty text count, while false, 0, "", null and an empty
  // array do not.
  const Case cases[] = {
      {nullptr, "demo", false},
      {R"({"mode": "personal", "agent": "a"})", "personal", false},
      {R"({"mode": "Personal"})", "Personal", false},
      {R"({"byok": true})", "demo", true},
      {R"({"byok": 1})", "demo", true},
      {R"({"byok": "yes"})", "demo", true},
      {R"({"byok": false})", "demo", false},
      {R"({"byok": 0})", "demo", false},
      {R"({"byok": ""})", "demo", false},
      {R"({"byok": null})", "demo", false},
      {R"({"byok": []})", "demo", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file ? c.file : "(none)");
    testkit::TempDir bundle;
    if (c.file) write_text(bundle / "mode.json", c.file);
    const auto mode = read_mode_file(bundle.path());
    EXPECT_EQ(mode.mode, c.mode);
    EXPECT_EQ(mode.byok, c.byok);
  }
}

TEST(ModeFile, UnreadableOrNotAnObjectIsALaunchError) {
  // Broken JSON, an array and a bare string are all rejected, since mode.json must be an object.
  for (const char* text : {"{", "[]", "\"demo\""}) {
    SCOPED_TRACE(text);
    testkit::TempDir bundle;
    write_text(bundle / "mode.json", text);
    EXPECT_THROW(read_mode_file(bundle.path()), LaunchError);
  }
}

// Records what personal mode does; the probe answers from a script of results.
struct PersonalRecorder {
  std::vector<bool> probe_answers;
  // Counts every probe, including those beyond the scripted answers.
  int probes = 0;
  std::vector<std::vector<std::string>> commands;
  std::vector<std::chrono::milliseconds> pauses;
  std::vector<std::string> windows;

  LauncherSeams seams() {
    return {
        .open_window = [this](const std::string& url) { windows.push_back(url); },
        .probe =
            [this] {
              // Once the scripted answers run out, every further probe reports the server as down.
              const bool up =
                  probes < static_cast<int>(probe_answers.size()) && probe_answers[probes];
              ++probes;
              return up;
            },
        .run =
            [this](const platform::ProcessSpec& spec) {
              // Each command is recorded and answered with a default ProcessResult; nothing is
              // run.
              commands.push_back(spec.argv);
              return platform::ProcessResult{};
            },
        .sleep = [this](std::chrono::milliseconds d) { pauses.push_back(d); },
    };
  }
};

TEST(Personal, ServerAlreadyUp_OneProbeNoKickstart) {
  PersonalRecorder rec{.probe_answers = {true}};
  auto seams = rec.seams();
  // The first probe finds the server up, so no agent command is run and the window opens on
  // localhost:8765.
  personal(ModeFile{.exists = true, .mode = "personal", .agent = "agent"}, seams);
  EXPECT_EQ(rec.probes, 1);
  EXPECT_TRUE(rec.commands.empty());
  EXPECT_EQ(rec.windows, std::vector<std::string>{"http://localhost:8765/"});
}

TEST(Personal, NoAgentNoServer_ThirtyMoreProbesThenTheWindow) {
  PersonalRecorder rec;
  auto seams = rec.seams();
  // With no agent nothing can start the server: the first probe is followed by 30 more and 30
  // pauses of 300 ms, all failing, and the window opens anyway.
  personal(ModeFile{.exists = true, .mode = "personal"}, seams);
  EXPECT_EQ(rec.probes, 31);
  EXPECT_TRUE(rec.commands.empty());
  EXPECT_EQ(rec.pauses, std::vector<std::chrono::milliseconds>(30, std::chrono::milliseconds(300)));
  EXPECT_EQ(rec.windows.size(), 1u);
}

TEST(Personal, KickstartThenPollUntilUp) {
  PersonalRecorder rec{.probe_answers = {false, false, false, true}};
  auto seams = rec.seams();
  // Down on the first probe, personal runs one command ending with the agent name, then probes
  // three more times, with two pauses, until the fourth probe finds the server up.
  personal(ModeFile{.exists = true, .mode = "personal", .agent = "vantorel.service"}, seams);
  EXPECT_EQ(rec.probes, 4);
  ASSERT_EQ(rec.commands.size(), 1u);
  EXPECT_EQ(rec.commands[0].back(), "vantorel.service");
  EXPECT_EQ(rec.pauses.size(), 2u);
  EXPECT_EQ(rec.windows.size(), 1u);
}

// The port of a window address "http://127.0.0.1:<port>/"; 0 for another address.
unsigned short port_of(const std::string& url) {
  std::smatch m;
  // Only a whole match of the loopback form counts, so a localhost address or a missing trailing
  // slash gives 0.
  if (!std::regex_match(url, m, std::regex(R"(http://127\.0\.0\.1:(\d+)/)"))) return 0;
  return static_cast<unsigned short>(std::stoi(m[1]));
}

// The demo start runs in this process, with the window's storage in a folder of the test and
// without a KESTREN_NOAI of the shell, which would turn AI off whatever the program folder says.
class Demo : public ::testing::Test {
 protected:
  testkit::OwnUserFolders user;
  // Holds KESTREN_NOAI unset while the test runs.
  testkit::ScopedVariable no_noai{"KESTREN_NOAI", std::nullopt};
};

// The window fake asks the back end it was given for its world and what it may do. The
// program's own environment is left as it was.
TEST_F(Demo, SeedsAndServesUntilTheWindowCloses) {
  struct Case {
    const char* mode_file;
    bool byok;
  };
  // The third case names mode "Personal" yet still gets a demo start, as caps reports demo, and
  // its byok of 0 reads as false.
  for (const Case c : {Case{nullptr, false}, Case{R"({"byok": true})", true},
                       Case{R"({"byok": 0, "mode": "Personal"})", false}}) {
    SCOPED_TRACE(c.mode_file ? c.mode_file : "(none)");
    Bundle bundle;
    testkit::write_text(bundle.dir / "index.html", "<p>page</p>");
    if (c.mode_file) write_text(bundle.dir / "mode.json", c.mode_file);
    testkit::TempDir home;
    std::string world;
    json::value caps;
    // The fake window fetches the world and caps from the server while launch is still running,
    // then returns.
    LauncherSeams seams{.open_window = [&](const std::string& url) {
      const auto port = port_of(url);
      ASSERT_NE(port, 0) << url;
      world = testkit::request(port, "GET", "/api/data").body;
      caps = core::parse_json(testkit::request(port, "GET", "/api/caps").body);
    }};
    // Snapshots the four KESTREN_ variables, an unset one as empty, so the test can show launch
    // leaves them as they were.
    const auto environment = [] {
      std::string vars;
      for (const char* name : {"KESTREN_DATA", "KESTREN_PORT", "KESTREN_DEMO", "KESTREN_NOAI"})
        vars += name + ("=" + std::string(std::getenv(name) ? std::getenv(name) : "")) + "\n";
      return vars;
    };
    const auto before = environment();
    launch(bundle.path(), home / "data", seams);
    // The world served is the seeded sample data.json.
    EXPECT_EQ(world, R"({"name": "sample"})");
    EXPECT_EQ(caps.at("demo"), true);
    EXPECT_EQ(caps.at("byok"), c.byok);
    EXPECT_EQ(environment(), before);
  }
}

// The page keeps its storage per address, so a start serves on the port of the last one; when
// another program holds that port, on another one.
TEST_F(Demo, TheNextStartServesOnTheSamePortUnlessItIsTaken) {
  Bundle bundle;
  testkit::TempDir home;
  std::vector<unsigned short> ports;
  std::string world;
  LauncherSeams seams{.open_window = [&](const std::string& url) {
    ports.push_back(port_of(url));
    world = testkit::request(ports.back(), "GET", "/api/data").body;
  }};
  // A second launch on the same data folder serves on the port of the first.
  launch(bundle.path(), home / "data", seams);
  launch(bundle.path(), home / "data", seams);
  ASSERT_EQ(ports.size(), 2u);
  EXPECT_NE(ports[0], 0);
  EXPECT_EQ(ports[1], ports[0]);

  boost::asio::io_context io;
  const boost::asio::ip::tcp::acceptor other(
      io, {boost::asio::ip::make_address_v4("127.0.0.1"), ports[0]});
  // Cleared so the check below can only pass on the third launch's answer.
  world.clear();
  launch(bundle.path(), home / "data", seams);
  ASSERT_EQ(ports.size(), 3u);
  EXPECT_NE(ports[2], ports[0]);
  EXPECT_EQ(world, R"({"name": "sample"})");
}

}  // namespace
}  // namespace vantorel::app
