#include "platform/desktop.hpp"

#include <gtest/gtest.h>

namespace vantorel::platform {
namespace {

using Argv = std::vector<std::string>;

TEST(DesktopForms, RevealOpenAndCopyOnEachSystem) {
  struct Case {
    const char* name;
    DesktopForm form;
    Argv reveal, open, copy;
  };
  const Case cases[] = {
      {"windows", {Os::windows}, {"explorer", "/select,", "/x/書き出し/a.md"}, {}, {"clip"}},
      {"macos", {Os::macos}, {"open", "-R", "/x/書き出し/a.md"}, {"open", "mailto:a"}, {"pbcopy"}},
      {"linux x11",
       {Os::linux},
       {"xdg-open", "/x/書き出し"},
       {"xdg-open", "mailto:a"},
       {"xclip", "-selection", "clipboard"}},
      {"linux wayland",
       {Os::linux, true},
       {"xdg-open", "/x/書き出し"},
       {"xdg-open", "mailto:a"},
       {"wl-copy"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto reveal = reveal_command(c.form, "/x/書き出し/a.md");
    EXPECT_EQ(reveal.argv, c.reveal);
    EXPECT_FALSE(reveal.input);
    const auto open = open_command(c.form, "mailto:a");
    EXPECT_EQ(open.argv, c.open);
    // Windows opens through the shell's default action, with no tool to start.
    EXPECT_EQ(open.shell_open,
              c.form.os == Os::windows ? std::optional<std::string>("mailto:a") : std::nullopt);
    const auto copy = copy_command(c.form, "写す");
    EXPECT_EQ(copy.argv, c.copy);
    EXPECT_EQ(copy.input, c.form.os == Os::windows ? utf16le("写す") : "写す");
  }
}

TEST(DesktopForms, ClipboardTextForWindowsIsUtf16LittleEndianWithoutMark) {
  EXPECT_EQ(utf16le("A"), std::string("A\0", 2));
  EXPECT_EQ(utf16le("写"), std::string("\x99\x51", 2));  // U+5199
  // Outside the basic plane: a surrogate pair, D83D DE00 for U+1F600.
  EXPECT_EQ(utf16le("\U0001F600"), std::string("\x3D\xD8\x00\xDE", 4));
  EXPECT_EQ(utf16le(""), "");
}

TEST(DesktopForms, MailUrlEncodesEverythingButLettersDigitsAndFiveMarks) {
  EXPECT_EQ(mailto_url("me@example.jp", "Vantorel の感想", "a b\nc"),
            "mailto:me%40example.jp?subject=Vantorel%20%E3%81%AE%E6%84%9F%E6%83%B3&body=a%20b%0Ac");
  EXPECT_EQ(mailto_url("", "", "_.-~/ +&=?#%"), "mailto:?subject=&body=_.-~/%20%2B%26%3D%3F%23%25");
}

TEST(DesktopRunner, RunsTheToolWithInputAndReportsWhetherItStarted) {
  std::vector<ProcessSpec> seen;
  const ProcessRunner recorder = [&](const ProcessSpec& spec) {
    seen.push_back(spec);
    ProcessResult r;
    r.outcome = spec.argv[0] == "missing" ? ProcessResult::Outcome::not_started
                                          : ProcessResult::Outcome::exited;
    r.exit_code = 1;  // a failing tool still counts as asked
    return r;
  };
  EXPECT_TRUE(run_desktop_command({{"pbcopy"}, "text"}, recorder));
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].argv, Argv{"pbcopy"});
  EXPECT_EQ(seen[0].input, "text");
  EXPECT_FALSE(run_desktop_command({{"missing"}}, recorder));
  EXPECT_FALSE(run_desktop_command({{"vantorel-no-such-tool"}}));  // the real runner

  // Reveal and open swallow a tool that cannot start; copy does not.
  const DesktopForm mac{Os::macos};
  const ProcessRunner none = [](const ProcessSpec&) { return ProcessResult{}; };
  EXPECT_NO_THROW(reveal(mac, "/a/b", none));
  EXPECT_NO_THROW(open_path(mac, "/a", none));
  EXPECT_THROW(copy_text(mac, "x", none), DesktopError);
}

}  // namespace
}  // namespace vantorel::platform
