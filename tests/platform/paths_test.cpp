#include "platform/paths.hpp"

#include "platform/desktop.hpp"

#include <gtest/gtest.h>

namespace vantorel::platform {
namespace {

TEST(Paths, DataHomePerOs) {
  struct Case {
    Os os;
    std::map<std::string, std::string> env;
    const char* expected;
  };
  const Case cases[] = {
      {Os::linux, {{"HOME", "/home/u"}}, "/home/u/.local/share/Vantorel"},
      {Os::linux, {{"HOME", "/home/u"}, {"XDG_DATA_HOME", "/x/data"}}, "/x/data/Vantorel"},
      {Os::macos, {{"HOME", "/Users/u"}}, "/Users/u/Library/Application Support/Vantorel"},
      {Os::windows,
       {{"APPDATA", "C:/Users/u/AppData/Roaming"}},
       "C:/Users/u/AppData/Roaming/Vantorel"},
      {Os::windows, {{"USERPROFILE", "C:/Users/u"}, {"APPDATA", ""}}, "C:/Users/u/Vantorel"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(data_home(c.os, Environment(c.env)).generic_string(), c.expected);
  }
}

TEST(Paths, WindowStorageBesideTheDataHomeAndItsCachePerOs) {
  struct Case {
    Os os;
    std::map<std::string, std::string> env;
    const char* storage;
    const char* cache;
  };
  const Case cases[] = {
      {Os::linux,
       {{"HOME", "/home/u"}},
       "/home/u/.local/share/Vantorel-window",
       "/home/u/.cache/Vantorel"},
      {Os::linux,
       {{"HOME", "/home/u"}, {"XDG_DATA_HOME", "/x/data"}, {"XDG_CACHE_HOME", "/x/cache"}},
       "/x/data/Vantorel-window",
       "/x/cache/Vantorel"},
      {Os::macos,
       {{"HOME", "/Users/u"}},
       "/Users/u/Library/Application Support/Vantorel-window",
       "/Users/u/Library/Application Support/Vantorel-window/cache"},
      {Os::windows,
       {{"APPDATA", "C:/Users/u/AppData/Roaming"}},
       "C:/Users/u/AppData/Roaming/Vantorel-window",
       "C:/Users/u/AppData/Roaming/Vantorel-window/cache"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.storage);
    const auto w = window_storage(c.os, Environment(c.env));
    EXPECT_EQ(w.storage.generic_string(), c.storage);
    EXPECT_EQ(w.cache.generic_string(), c.cache);
  }
}

TEST(Desktop, KickstartCommandPerOs) {
  using V = std::vector<std::string>;
  EXPECT_EQ(kickstart_command(Os::macos, 501, "com.example.vantorel"),
            (V{"launchctl", "kickstart", "gui/501/com.example.vantorel"}));
  EXPECT_EQ(kickstart_command(Os::linux, 1000, "vantorel.service"),
            (V{"systemctl", "--user", "start", "vantorel.service"}));
  EXPECT_EQ(kickstart_command(Os::windows, 0, "x"), V{});
}

}  // namespace
}  // namespace vantorel::platform

namespace vantorel::platform {
namespace {

TEST(Paths, WithoutHomeTheAccountsHomeIsUsed_NeverARelativePath) {
  EXPECT_TRUE(user_home(Os::linux, Environment()).is_absolute());
  EXPECT_TRUE(data_home(Os::macos, Environment()).is_absolute());
}

}  // namespace
}  // namespace vantorel::platform
