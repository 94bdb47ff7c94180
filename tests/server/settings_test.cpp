/*
 * Checks how the server's settings come from the program folder and an explicit environment map,
 * with no real environment read. Defaults apply when variables are unset or empty. The data home
 * stays in the program folder when that folder already holds a world. Each KESTREN_ variable
 * overrides its setting. The claude path is searched on PATH, and a bad port number throws.
 */
#include "server/settings.hpp"

#include "testkit/testkit.hpp"

#include <gtest/gtest.h>

namespace vantorel::server {
namespace {

// Empty KESTREN_DATA and KESTREN_PORT count as unset. The home then sits under HOME's
// .local/share, and the attachment folder sits inside the home.
TEST(Settings, DefaultsWhenUnsetOrEmpty) {
  const auto s = Settings::from_environment(
      "/opt/share/vantorel",
      platform::Environment({{"HOME", "/home/u"}, {"KESTREN_DATA", ""}, {"KESTREN_PORT", ""}}));
  EXPECT_EQ(s.home, "/home/u/.local/share/Vantorel");
  EXPECT_EQ(s.port, 8765);
  EXPECT_FALSE(s.demo);
  EXPECT_FALSE(s.noai);
  EXPECT_EQ(s.gimg, "/home/u/.local/share/Vantorel/添付");
  EXPECT_EQ(s.outbox, "/home/u/Documents/Vantorel バックアップ");
  EXPECT_EQ(s.key_service, "Vantorel");
  EXPECT_EQ(s.anthropic_base_url, "https://api.anthropic.com");
  EXPECT_EQ(s.video_base, "https://www.youtube.com");
}

// A data home that earlier versions made in the program folder is kept there.
TEST(Settings, ProgramFolderHoldingAWorldStaysTheDataHome) {
  testkit::TempDir here;
  const platform::Environment env({{"HOME", "/home/u"}, {"XDG_DATA_HOME", "/x"}});
  // Without a data.json in the program folder, XDG_DATA_HOME decides the home.
  EXPECT_EQ(Settings::from_environment(here.path(), env).home, "/x/Vantorel");
  testkit::write_text(here / "data.json", "{}");
  // Writing data.json into the program folder is enough to make that folder the home, even with
  // XDG_DATA_HOME set.
  EXPECT_EQ(Settings::from_environment(here.path(), env).home, here.path());
}

TEST(Settings, ValuesFromTheEnvironment) {
  const auto s =
      Settings::from_environment("/opt", platform::Environment({{"KESTREN_DATA", "/d"},
                                                                {"KESTREN_PORT", "9001"},
                                                                {"KESTREN_DEMO", "1"},
                                                                {"KESTREN_NOAI", "true"},
                                                                {"KESTREN_GIMG", "/g"},
                                                                {"KESTREN_OUTBOX", "/o"},
                                                                {"KESTREN_KEY_SERVICE", "K"}}));
  EXPECT_EQ(s.home, "/d");
  EXPECT_EQ(s.port, 9001);
  // "1" turns demo on, while "true" leaves noai off.
  EXPECT_TRUE(s.demo);
  EXPECT_FALSE(s.noai);  // only "1" switches it on
  EXPECT_EQ(s.gimg, "/g");
  EXPECT_EQ(s.outbox, "/o");
  EXPECT_EQ(s.key_service, "K");
}

TEST(Settings, ClaudeIsTheFirstExecutableOnPathElseTheUsualPlace) {
  testkit::TempDir dir;
  testkit::write_text(dir / "plain/claude", "not executable");
  testkit::write_text(dir / "tool/claude", "#!/bin/sh\n");
  // Only tool/claude gets an execute bit. plain/claude is a file without one, and folder/claude is
  // a directory.
  std::filesystem::permissions(dir / "tool/claude", std::filesystem::perms::owner_all);
  std::filesystem::create_directories(dir / "folder/claude");
  const auto claude = [](const std::string& path) {
    return Settings::from_environment("/", platform::Environment({{"PATH", path}})).claude;
  };
  const std::string plain = (dir / "plain").string(), tool = (dir / "tool").string();
  // Walking the PATH, the non-executable file, the directory and the empty "::" entry are skipped,
  // so tool/claude wins before /usr/bin.
  EXPECT_EQ(claude(plain + ":" + (dir / "folder").string() + "::" + tool + ":/usr/bin"),
            dir / "tool/claude");
  EXPECT_EQ(claude(plain), "/usr/local/bin/claude");
  // With no match, or with an empty PATH, the fixed /usr/local/bin path is used.
  EXPECT_EQ(claude(""), "/usr/local/bin/claude");
}

TEST(Settings, PortMustBeAPortNumber) {
  // The port must be plain decimal from 1 to 65535. 0 and 65536 are just outside that range, and
  // signs, trailing letters and spaces are refused with `std::invalid_argument`.
  for (const char* bad : {"abc", "0", "65536", "80x", "-1", " 80"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(
        Settings::from_environment(
            "/", platform::Environment(std::map<std::string, std::string>{{"KESTREN_PORT", bad}})),
        std::invalid_argument);
  }
}

}  // namespace
}  // namespace vantorel::server
