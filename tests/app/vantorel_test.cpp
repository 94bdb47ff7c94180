// The desktop program as a whole, started as a child process with a private program folder.
#include "testkit/testkit.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <regex>

namespace {

TEST(VantorelProgram, DemoStartServesTheSeededWorldAndStopsOnSignal) {
  testkit::TempDir dir;
  const auto program = testkit::install_copy(dir / "install", "vantorel");
  testkit::Child child({program.string()}, {{"HOME", (dir / "user").string()}}, dir.path());
  const auto line = child.wait_line();
  std::smatch m;
  // The first output line names the loopback address. The port is taken from the captured digits
  // so that requests can reach the back end.
  ASSERT_TRUE(std::regex_search(line, m, std::regex(R"(http://127\.0\.0\.1:(\d+)/)")))
      << line << child.err();
  const auto port = static_cast<unsigned short>(std::stoi(m[1]));
  // HOME points at the private user folder, so the data home is expected under its
  // .local/share/Vantorel.
  const auto home = dir / "user" / ".local" / "share" / "Vantorel";
  EXPECT_TRUE(std::filesystem::exists(home / "data.json"));
  const auto reply = testkit::request(port, "GET", "/api/data");
  const auto sample =
      vantorel::core::parse_json(testkit::read_text(testkit::share_dir() / "sample" / "data.json"));
  EXPECT_EQ(reply.json().at("name"), sample.at("name"));
  // SIGTERM must end the program cleanly, with status 0 within two seconds.
  child.signal(SIGTERM);
  EXPECT_EQ(child.wait(std::chrono::seconds(2)), 0);
}

TEST(VantorelProgram, MissingSampleWorldFailsWithOneLine) {
  testkit::TempDir dir;
  const auto program = testkit::install_copy(dir / "install", "vantorel");
  std::filesystem::remove(dir / "install" / "share" / "vantorel" / "sample" / "data.json");
  testkit::Child child({program.string()}, {{"HOME", (dir / "user").string()}}, dir.path());
  EXPECT_EQ(child.wait(), 1);
  const auto err = child.err();
  EXPECT_NE(err.find("sample"), std::string::npos) << err;
  // A single newline means the missing sample is reported in one line on standard error, and that
  // line must name the sample.
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
}

}  // namespace
