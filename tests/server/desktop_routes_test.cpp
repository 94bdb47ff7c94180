// The routes that hand things to the desktop, end to end: the real server starts fake desktop
// tools (scripts first on PATH that record their arguments and input), so the exact command
// lines and clipboard bytes are checked.

#include "core/json.hpp"
#include "testkit/testkit.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace json = boost::json;
using testkit::read_text;
using testkit::Reply;
using testkit::write_text;

// Parses text with the program's own JSON reader, so expected answers are compared as values
// rather than as bytes.
json::value J(std::string_view text) {
  return vantorel::core::parse_json(text);
}

// The whole answer each desktop route gives when it succeeds, and also when it silently refuses a
// path to reveal.
const json::value OK = J(R"({"ok": true})");

// Fake xdg-open, xclip and wl-copy: each call appends "<tool> [arg] [arg]..." to calls.log; the
// clipboard tools also keep their standard input.
class FakeTools {
 public:
  // All three fakes exist from construction, so every test can see which tool the server picked,
  // even tests that expect none to run.
  FakeTools() {
    for (const char* tool : {"xdg-open", "xclip", "wl-copy"}) install(tool);
  }
  // The fake folder goes ahead of the inherited search path so the fakes shadow real tools. When
  // PATH is unset, /usr/bin:/bin keeps sh and cat reachable for the scripts.
  std::string path_variable() const {
    const char* path = std::getenv("PATH");
    return dir_.path().string() + ":" + (path ? path : "/usr/bin:/bin");
  }
  // Each line of calls.log becomes one entry. There is no log until a fake runs, so an untouched
  // set gives an empty list.
  std::vector<std::string> calls() const {
    std::vector<std::string> lines;
    if (!fs::exists(dir_ / "calls.log")) return lines;
    std::string text = read_text(dir_ / "calls.log"), line;
    for (const char c : text) {
      if (c != '\n') {
        line.push_back(c);
        continue;
      }
      lines.push_back(line);
      line.clear();
    }
    return lines;
  }
  // Each call of a clipboard fake overwrites its stdin file, so this holds only the input of that
  // tool's latest call.
  std::string input_of(const std::string& tool) const {
    return read_text(dir_ / ("stdin." + tool));
  }

 private:
  // Each argument is logged inside brackets, so embedded spaces stay visible: xclip -selection
  // clipboard logs "xclip [-selection] [clipboard]". xdg-open reads no input; the clipboard fakes
  // copy their input to stdin.<tool>.
  void install(const std::string& tool) {
    const auto script = dir_ / tool;
    const auto log = (dir_ / "calls.log").string();
    write_text(
        script,
        "#!/bin/sh\nline=\"" + tool + "\"\nfor a in \"$@\"; do line=\"$line [$a]\"; done\n" +
            "printf '%s\\n' \"$line\" >> '" + log + "'\n" +
            (tool == "xdg-open" ? "" : "cat > '" + (dir_ / ("stdin." + tool)).string() + "'\n"));
    ::chmod(script.c_str(), 0755);
  }
  // Holds the scripts, calls.log and the stdin files for the lifetime of the fixture.
  testkit::TempDir dir_;
};

// The server from a program folder of its own, so that contact.json can be changed.
class Desktop : public ::testing::Test {
 protected:
  // emplace leaves a PATH already given in extra untouched, so a caller's own PATH would win over
  // the fakes.
  void start(std::map<std::string, std::string> extra = {}) {
    extra.emplace("PATH", tools.path_variable());
    // One back end per data home: the one before goes first.
    server.reset();
    server = std::make_unique<testkit::Server>(home.path(), extra, program);
  }
  // With nullopt the file is removed, which the routes must treat as having no contact at all.
  void contact(const std::optional<std::string>& text) {
    if (text)
      write_text(share / "contact.json", *text);
    else
      fs::remove(share / "contact.json");
  }
  // An unanswered request yields null, so comparisons fail instead of json() being read from
  // nothing.
  json::value post(const std::string& target, const json::value& body) {
    const Reply r = server->post(target, vantorel::core::write_compact_json(body));
    EXPECT_EQ(r.status, 200) << r.raw;
    return r.answered ? r.json() : json::value();
  }

  testkit::TempDir home, install;
  FakeTools tools;
  // Members initialise in declaration order, so install already exists here. The private copy
  // makes share/vantorel writable for contact.json.
  fs::path program = testkit::install_copy(install.path(), "vantorel-server");
  fs::path share = install / "share" / "vantorel";
  std::unique_ptr<testkit::Server> server;
};

// ---------------------------------------------------------------------------------------------
// Contact and feedback

TEST_F(Desktop, Contact_TheFileAsItIs_OrEmptyFieldsWhenMissingOrBroken) {
  // The server is started before the contact file is written, so the route must read the file at
  // each request.
  start();
  contact(R"({"version": "1.2", "email": "a@b.jp", "extra": [1]})");
  // Compared as text, so key order and the unknown "extra" field must come back as written.
  EXPECT_EQ(vantorel::core::write_compact_json(server->get("/api/contact").json()),
            R"({"version": "1.2", "email": "a@b.jp", "extra": [1]})");
  // A missing file and one that does not parse both give the same empty pair.
  for (const std::optional<std::string>& text :
       {std::optional<std::string>(), std::optional<std::string>("{broken")}) {
    contact(text);
    EXPECT_EQ(server->get("/api/contact").json(), J(R"({"email": "", "version": ""})"));
  }
}

TEST_F(Desktop, FeedbackCopy_FirstTwentyThousandCharactersOnTheClipboard_NoContactNeeded) {
  contact(std::nullopt);
  start();
  std::string text;
  // Even i adds "a" (1 byte) and odd i adds 感 (3 bytes). The 20001st character, an "a", lies
  // beyond the limit.
  for (int i = 0; i < 20001; ++i) text += (i % 2 ? "感" : "a");
  EXPECT_EQ(post("/api/feedback", {{"body", text}, {"how", "copy"}}), OK);
  EXPECT_EQ(tools.calls(), std::vector<std::string>{"xclip [-selection] [clipboard]"});
  EXPECT_EQ(tools.input_of("xclip"), text.substr(0, 10000 * 4));  // 10000 × "a感"
}

TEST_F(Desktop, FeedbackCopy_WaylandSessionUsesWlCopy_NonTextBodyByItsTextForm) {
  // With WAYLAND_DISPLAY set, wl-copy is chosen and called with no arguments.
  start({{"WAYLAND_DISPLAY", "wayland-0"}});
  // The array body is copied as its JSON text. input_of only shows the later call's input.
  EXPECT_EQ(post("/api/feedback", {{"body", json::array{1, "x"}}, {"how", "copy"}}), OK);
  EXPECT_EQ(post("/api/feedback", {{"how", "copy"}}), OK);
  EXPECT_EQ(tools.calls(), (std::vector<std::string>{"wl-copy", "wl-copy"}));
  EXPECT_EQ(tools.input_of("wl-copy"), "");  // the second call: no body is an empty text
}

// In the expected URL, "@" becomes %40, a space %20 and a newline %0A; the subject is
// percent-encoded UTF-8.
TEST_F(Desktop, FeedbackMail_OpensTheExactMailtoUrl) {
  contact(R"({"email": "fb@example.jp", "version": "1"})");
  start();
  EXPECT_EQ(post("/api/feedback", {{"body", "a b\nc"}, {"how", "mail"}}), OK);
  EXPECT_EQ(tools.calls(),
            std::vector<std::string>{
                "xdg-open [mailto:fb%40example.jp?subject=Vantorel%20%E3%81%AE%E6%84%9F"
                "%E6%83%B3%E3%83%BB%E4%B8%8D%E5%85%B7%E5%90%88&body=a%20b%0Ac]"});
}

TEST_F(Desktop, FeedbackWithoutAddressOrWithAnotherHow_NoRecipientAndNoTool) {
  start();
  struct Case {
    std::optional<std::string> contact;
    json::object body;
  };
  // The cases either lack an address (no file, or an empty email) or lack a "how" of mail or copy.
  // Each is still answered with status 200.
  const Case cases[] = {
      {std::nullopt, {{"body", "x"}, {"how", "mail"}}},
      {R"({"email": "", "version": "1"})", {{"body", "x"}, {"how", "mail"}}},
      {R"({"email": "fb@example.jp"})", {{"body", "x"}}},
      {R"({"email": "fb@example.jp"})", {{"body", "x"}, {"how", "post"}}},
      {R"({"email": "fb@example.jp"})", {{"body", "x"}, {"how", nullptr}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(vantorel::core::write_compact_json(c.body));
    contact(c.contact);
    EXPECT_EQ(post("/api/feedback", c.body),
              J(R"({"error": "送り先がまだ決まっていません", "code": "no_recipient"})"));
  }
  // Across all the cases, no fake ran.
  EXPECT_TRUE(tools.calls().empty());
}

TEST_F(Desktop, FeedbackCopyWithoutAClipboardTool_AnErrorNamingTheTool) {
  testkit::TempDir empty;
  // One back end per data home: the one before goes first.
  server.reset();
  // start() is bypassed so that PATH holds only an empty folder, leaving neither fakes nor real
  // tools to find.
  server = std::make_unique<testkit::Server>(
      home.path(), std::map<std::string, std::string>{{"PATH", empty.path().string()}}, program);
  // Posted directly, since post() would expect status 200.
  const Reply r = server->post("/api/feedback", R"({"body": "x", "how": "copy"})");
  EXPECT_EQ(
      r.json(),
      J(R"({"error": "クリップボードに写す道具 xclip が見つかりません。入れてからもう一度どうぞ", "code": "tool_missing"})"))
      << r.raw;
}

// ---------------------------------------------------------------------------------------------
// Revealing exported files and backup archives

TEST_F(Desktop, Open_RevealsOnlyExistingPathsStrictlyInsideTheExportFolder) {
  start();
  const auto exports = home / "書き出し";
  write_text(exports / "旅" / "a.md", "x");
  write_text(home / "data.json", "{}");
  // The link sits inside the export folder but leads back to the data home, so escape/data.json is
  // inside only by its spelling.
  fs::create_directory_symlink(home.path(), exports / "escape");
  // The logged paths are resolved ones, so the expected text is built from the canonical folder.
  const auto real_exports = fs::canonical(exports).string();

  // A file reveals its folder; a folder inside reveals its parent, as the second logged call
  // shows.
  EXPECT_EQ(post("/api/open", {{"path", (exports / "旅" / "a.md").string()}}), OK);
  EXPECT_EQ(post("/api/open", {{"path", (exports / "旅").string()}}), OK);
  EXPECT_EQ(tools.calls(), (std::vector<std::string>{"xdg-open [" + real_exports + "/旅]",
                                                     "xdg-open [" + real_exports + "]"}));

  // Each of these is refused: the export folder itself, with or without a slash, a climb back to
  // it, paths outside it or through the link, a relative path, a missing file and an empty string.
  for (const std::string& path :
       {exports.string(), exports.string() + "/", (exports / "旅" / ".." / "..").string(),
        (exports / ".." / "data.json").string(), (exports / "escape" / "data.json").string(),
        std::string("書き出し/旅/a.md"), (exports / "missing.md").string(), std::string()}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(post("/api/open", {{"path", path}}), OK);
  }
  EXPECT_EQ(post("/api/open", json::object{}), OK);
  EXPECT_EQ(post("/api/open", {{"path", nullptr}}), OK);
  EXPECT_EQ(post("/api/open", {{"path", 5}}), OK);
  // Still only the two calls from the accepted paths.
  EXPECT_EQ(tools.calls().size(), 2u);
}

TEST_F(Desktop, BackupExport_WritesTheArchiveThenRevealsIt) {
  testkit::TempDir outbox;
  // The outbox folder 箱 does not exist yet, so the export must create it.
  start({{"KESTREN_OUTBOX", (outbox / "箱").string()}});
  write_text(home / "data.json", "{}");
  write_text(home / "worlds" / "w1.json", "{}");
  write_text(home / "images" / "p.png", "png");
  const auto answer = post("/api/backup/export", json::object{});
  const fs::path path(std::string(answer.at("path").as_string()));
  EXPECT_EQ(path.parent_path(), outbox / "箱");
  EXPECT_TRUE(fs::is_regular_file(path));
  // Matches the two world files written above; the picture is not counted.
  EXPECT_EQ(answer.at("worlds"), 2);
  // The folder holding the archive is revealed, not the archive itself.
  EXPECT_EQ(tools.calls(), std::vector<std::string>{"xdg-open [" + (outbox / "箱").string() + "]"});
  // A body that is not JSON is not read.
  EXPECT_EQ(server->post("/api/backup/export", "not json").status, 200);
}

}  // namespace
