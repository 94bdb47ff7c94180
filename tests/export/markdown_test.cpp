// The Markdown export: file names from titles, the files of a small world compared with golden
// files, the export folder and its reuse, and which pictures are copied.

#include "export/markdown.hpp"

#include "core/files.hpp"
#include "core/json.hpp"
#include "testkit/testkit.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace json = boost::json;
using vantorel::core::parse_json;
using vantorel::export_::ExportPlaces;
using vantorel::export_::safe_name;
using vantorel::export_::write_markdown;

// 2025-03-04 18:15:02 in JST-9, the zone every test here runs in.
constexpr std::time_t NOW = 1741079702;

class InJapanTime : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "JST-9", 1);
    tzset();
  }
};

// Every file and folder below `root`: relative path -> bytes ("<folder>" for a folder).
std::map<std::string, std::string> tree(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const auto relative = entry.path().lexically_relative(root).string();
    out[relative] = entry.is_directory() ? "<folder>" : testkit::read_text(entry.path());
  }
  return out;
}

std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// ---------------------------------------------------------------------------------------------
// Names

TEST(SafeName, PathCharactersSpacesAndTheCut) {
  struct Case {
    const char* name;
    std::string title, expected;
  };
  const std::vector<Case> cases = {
      {"plain", "京都の宿", "京都の宿"},
      {"each path character a space", "a\\b/c:d*e?f\"g<h>i|j\nk\rl\tm",
       "a b c d e f g h i j k l m"},
      {"NUL too", std::string("a\0b", 3), "a b"},
      {"trimmed, ideographic space included", "\u3000 旅 \u3000", "旅"},
      {"only path characters", "/:/", "無題"},
      {"empty", "", "無題"},
      {"80 characters cut to 60", repeat("あ", 80), repeat("あ", 60)},
      {"cut after the trim may end in a space", "  " + repeat("x", 59) + " y",
       repeat("x", 59) + " "},
      {"dots stay", "..", ".."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(safe_name(c.title), c.expected);
  }
}

// ---------------------------------------------------------------------------------------------
// Golden files

class MarkdownGolden : public InJapanTime {};

TEST_F(MarkdownGolden, SmallWorld) {
  const fs::path data = fs::path(__FILE__).parent_path() / "testdata" / "small_world";
  testkit::TempDir home;
  fs::copy(data / "input", home.path(), fs::copy_options::recursive);
  const ExportPlaces places{home.path(), home / "添付", "https://video.example"};

  const auto result =
      write_markdown(parse_json(testkit::read_text(home / "data.json")), places, NOW);

  const fs::path folder = home / "書き出し" / "旅行 計画_2025-03-04_1815";
  EXPECT_EQ(result, parse_json(R"({"path": ")" + folder.string() + R"(", "count": 5})"));
  if (std::getenv("VANTOREL_UPDATE_GOLDEN")) {
    fs::remove_all(data / "expected");
    fs::copy(folder, data / "expected", fs::copy_options::recursive);
  }
  EXPECT_EQ(tree(folder), tree(data / "expected"));
}

// ---------------------------------------------------------------------------------------------
// Folders and files

class Markdown : public InJapanTime {
 protected:
  json::object run(const std::string& world_text, std::time_t now = NOW) {
    return write_markdown(parse_json(world_text), places, now);
  }
  fs::path folder_of(const json::object& result) {
    return std::string(result.at("path").as_string());
  }

  testkit::TempDir home;
  testkit::TempDir attachments;
  ExportPlaces places{home.path(), attachments.path(), "https://video.example"};
};

TEST_F(Markdown, FolderName_WorldNameOrFirstWorld) {
  struct Case {
    const char* world;
    const char* folder;
  };
  for (const auto& c :
       std::vector<Case>{{R"({"nodes": {}})", "最初の世界_2025-03-04_1815"},
                         {R"({"name": "", "nodes": {}})", "最初の世界_2025-03-04_1815"},
                         {R"({"name": "a:b", "nodes": {}})", "a b_2025-03-04_1815"},
                         {R"({"name": 7})", "7_2025-03-04_1815"}}) {
    SCOPED_TRACE(c.world);
    const auto folder = folder_of(run(c.world));
    EXPECT_EQ(folder, home / "書き出し" / c.folder);
    EXPECT_TRUE(fs::is_directory(folder));
  }
}

TEST_F(Markdown, SameMinute_FolderReusedAndFilesReplaced_NextMinute_NewFolder) {
  const std::string before =
      R"({"name": "w", "nodes": {"root": {"id": "root"}, "abc": {"id": "abc", "parent": "root", "title": "t"}}})";
  const std::string after =
      R"({"name": "w", "nodes": {"root": {"id": "root"}, "abc": {"id": "abc", "parent": "root", "title": "t\nnew"}}})";
  const auto first = folder_of(run(before, NOW));
  const auto second = folder_of(run(after, NOW + 57));  // 18:15:59
  EXPECT_EQ(first, second);
  EXPECT_EQ(testkit::read_text(first / "t (abc).md"), "# t\nnew\n");
  EXPECT_EQ(folder_of(run(before, NOW + 58)), home / "書き出し" / "w_2025-03-04_1816");
}

TEST_F(Markdown, NodeNames_IdSuffixAndLaterNodeWinsACollision) {
  const auto folder = folder_of(run(R"({"nodes": {
    "root": {"id": "root"},
    "aaa1234": {"id": "aaa1234", "parent": "root", "title": "同じ\n一つ目"},
    "bbb1234": {"id": "bbb1234", "parent": "root", "title": "同じ\n二つ目"},
    "x": {"id": "x", "parent": "root", "title": ")" +
                                    repeat("長", 80) + R"("},
    "up": {"id": "a/../", "parent": "root", "title": "id with a path"}
  }})"));
  EXPECT_EQ(tree(folder), (std::map<std::string, std::string>{
                              {"同じ (1234).md", "# 同じ\n二つ目\n"},
                              {repeat("長", 60) + " (x).md", "# " + repeat("長", 80) + "\n"},
                              {"id with a path ( .. ).md", "# id with a path\n"},
                          }));
}

TEST_F(Markdown, ParentLoopThroughTheRoot_EveryNodeWrittenOnce) {
  const auto result = run(R"({"nodes": {
    "root": {"id": "root", "parent": "b"},
    "a": {"id": "a", "parent": "root", "title": "A"},
    "b": {"id": "b", "parent": "a", "title": "B"}
  }})");
  EXPECT_EQ(tree(folder_of(result)),
            (std::map<std::string, std::string>{
                {"A (a).md", "# A\n\n## 中にあるトピック\n- [[B (b)]]\n"},
                {"A (a)", "<folder>"},
                {"A (a)/B (b).md", "# B\n\n## 中にあるトピック\n- [[無題 (root)]]\n"},
                {"A (a)/B (b)", "<folder>"},
            }));
  EXPECT_EQ(result.at("count"), 2);
}

// ---------------------------------------------------------------------------------------------
// Pictures

TEST_F(Markdown, Pictures_CopiedOnlyFromInsideTheDataHomeOrAttachments) {
  testkit::TempDir outside;
  testkit::write_text(outside / "secret.png", "secret");
  fs::create_directories(home / "images");
  testkit::write_text(home / "images" / "ok.png", "ok");
  testkit::write_text(home / "top.png", "top");
  fs::create_symlink(outside / "secret.png", home / "images" / "link.png");
  testkit::write_text(attachments / "a.png", "attached");
  fs::create_symlink(outside / "secret.png", attachments / "alink.png");
  const auto outside_rel = fs::relative(outside / "secret.png", home.path()).string();

  struct Case {
    std::string img;
    std::string line;
    std::optional<std::string> copied;  // bytes of images/<last component>
  };
  const std::vector<Case> cases = {
      {"images/ok.png", "![](images/ok.png)", "ok"},
      {"top.png", "![](images/top.png)", "top"},
      {"gimg/a.png", "![](images/a.png)", "attached"},
      {"gimg/sub/a.png", "![](images/a.png)", "attached"},  // the last component of the attachments
      {"images/missing.png", "![](images/missing.png)", std::nullopt},
      {(outside / "secret.png").string(), "![](images/secret.png)", std::nullopt},
      {outside_rel, "![](images/secret.png)", std::nullopt},
      {"images/../" + outside_rel, "![](images/secret.png)", std::nullopt},
      {"images/link.png", "![](images/link.png)", std::nullopt},
      {"gimg/alink.png", "![](images/alink.png)", std::nullopt},
      {"gimg/..", "![](images/..)", std::nullopt},
      {"images", "![](images/images)", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.img);
    fs::remove_all(home / "書き出し");
    json::object node{{"id", "n1"}, {"parent", "root"}, {"title", "p"}, {"img", c.img}};
    json::object world{
        {"nodes", json::object{{"root", json::object{{"id", "root"}}}, {"n1", node}}}};
    const auto folder = folder_of(write_markdown(world, places, NOW));
    EXPECT_EQ(testkit::read_text(folder / "p (n1).md"), "# p\n\n" + c.line + "\n");
    const auto copy = folder / "images" / fs::path(c.line.substr(11, c.line.size() - 12));
    if (c.copied) {
      EXPECT_EQ(testkit::read_text(copy), *c.copied);
    } else {
      EXPECT_FALSE(fs::exists(folder / "images"));
    }
  }
  EXPECT_EQ(testkit::read_text(outside / "secret.png"), "secret");
}

}  // namespace
