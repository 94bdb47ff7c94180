/*
 * Tests the pyramid tools conclude, check_pyramid, digest and report, working on a golden world.
 * The pure pieces are tested directly: prompt builders against golden files, tree_text's gist
 * choice, depth and length limits, and how conclusion_from and check_from clean up answers. The
 * tools themselves run against a scripted model and must refuse unusable topics without asking,
 * and must send exactly their builder's prompt under the sonnet alias. The ReportFiles fixture
 * fixes the clock and time zone, so file names can be checked, including titles that must be made
 * safe.
 */
#include "ai/pyramid.hpp"

#include "core/files.hpp"
#include "core/layout.hpp"
#include "core/text.hpp"
#include "golden_case.hpp"
#include "testkit/testkit.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>

namespace vantorel::ai {
namespace {

using kit::compact;
using kit::J;
using kit::O;
using kit::repeat;
using kit::ScriptedAsk;
using kit::str;

json::value golden_world() {
  return kit::golden_input("pyramid").at("world");
}

// Each builder's output is compared with a golden file named after its case within the pyramid
// feature.
TEST(PyramidGolden, FilledPrompts) {
  const auto world = golden_world();
  const auto& nodes = world.at("nodes").as_object();
  struct Case {
    const char* name;
    std::string prompt;
  };
  const Case cases[] = {
      {"conclude", conclude_prompt(nodes, "plan")},    // three levels of the five below
      {"check_root", check_prompt(nodes, "root")},     // the root shows as トップ
      {"check_leaf", check_prompt(nodes, "other")},    // a one-line outline
      {"report", report_prompt(nodes, "plan")},        // four levels; first line of the title
      {"digest", digest_prompt(nodes, "plan")},        // posts and subtree
      {"digest_root", digest_prompt(nodes, "root")},   // the root's own title; no posts
      {"digest_leaf", digest_prompt(nodes, "other")},  // no subtree
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    kit::expect_golden_case("pyramid", c.name, c.prompt);
  }
}

TEST(TreeText, GistsInOrderOfPrecedence) {
  // The gist comes from the first usable field: digest, then conclusion, then summary, then posts.
  // b's null digest and c's empty digest fall through to the next one.
  const auto nodes = O(R"({
      "a": {"title": "A", "digest": {"text": "d"}, "conclusion": {"text": "c"}, "summary": {"text": "s"}},
      "b": {"title": "B", "parent": "a", "digest": null, "conclusion": {"text": "c"}, "summary": {"text": "s"}},
      "c": {"title": "C", "parent": "a", "digest": {}, "summary": {"text": "s\n\n t"}},
      "d": {"title": "D", "parent": "a", "posts": [{"text": "x"}, {"img": "images/p.png"}, {}, "odd", {"text": "y"}]},
      "e": {"title": "E\n二行目", "parent": "a", "posts": []},
      "f": {"title": "F", "parent": "a", "summary": "bare"}})");
  // Post gists are joined with " ／ "; every post without text, including the image, the empty
  // object and the bare string, is shown as [画像]. An empty posts array gives no gist, and a bare
  // string summary is used as is.
  EXPECT_EQ(tree_text(nodes, "a"),
            "- A [id=a] … まとめ: d\n"
            "  - B [id=b] … つまり: c\n"
            "  - C [id=c] … 要約: s t\n"
            "  - D [id=d] … 本文: x ／ [画像] ／ [画像] ／ [画像] ／ y\n"
            "  - E\n二行目 [id=e]\n"
            "  - F [id=f] … 要約: bare");
}

TEST(TreeText, OnlyThePostGistIsCut) {
  const auto nodes = json::object{
      {"p", json::object{{"title", "P"},
                         {"posts", json::array{json::object{{"text", repeat("本", 500)}}}}}},
      {"q", json::object{{"title", "Q"}, {"digest", json::object{{"text", repeat("ま", 500)}}}}}};
  // Only posts are cut, here to 396 characters; a digest of 500 is kept whole.
  EXPECT_EQ(tree_text(nodes, "p"), "- P [id=p] … 本文: " + repeat("本", 396));
  EXPECT_EQ(tree_text(nodes, "q"), "- Q [id=q] … まとめ: " + repeat("ま", 500));
}

TEST(TreeText, DepthAndLimit) {
  // A chain n0 <- n1 <- ... <- n5, each with a sibling leaf listed before it.
  json::object nodes;
  nodes["n0"] = json::object{{"title", "0"}};
  for (int i = 1; i <= 5; ++i) {
    nodes["s" + std::to_string(i)] =
        json::object{{"title", "s"}, {"parent", "n" + std::to_string(i - 1)}};
    nodes["n" + std::to_string(i)] =
        json::object{{"title", std::to_string(i)}, {"parent", "n" + std::to_string(i - 1)}};
  }
  const std::string three_levels =
      "- 0 [id=n0]\n  - s [id=s1]\n  - 1 [id=n1]\n    - s [id=s2]\n    - 2 [id=n2]\n"
      "      - s [id=s3]\n      - 3 [id=n3]";
  // Depth counts levels below the starting node: the default draws down to n3, and 0 draws the
  // node alone.
  EXPECT_EQ(tree_text(nodes, "n0"), three_levels);
  EXPECT_EQ(tree_text(nodes, "n0", 4), three_levels + "\n        - s [id=s4]\n        - 4 [id=n4]");
  EXPECT_EQ(tree_text(nodes, "n0", 0), "- 0 [id=n0]");
  // The limit is counted in code points and cuts mid-line: 11 characters for the first line, 1
  // newline and 8 of the next make 20.
  EXPECT_EQ(tree_text(nodes, "n0", 3, 20), "- 0 [id=n0]\n  - s [i");

  json::object wide{{"r", json::object{{"title", "r"}}}};
  for (int i = 0; i < 2000; ++i)
    wide["c" + std::to_string(i)] = json::object{{"title", repeat("題", 30)}, {"parent", "r"}};
  // 2000 children of 30 characters each pass the default limit, so the text is cut exactly at
  // TREE_LIMIT.
  const auto text = tree_text(wide, "r");
  EXPECT_EQ(core::code_point_count(text), TREE_LIMIT);
  // Cutting keeps a prefix of the full drawing rather than choosing which children to show.
  EXPECT_TRUE(tree_text(wide, "r", TREE_DEPTH, 1'000'000).starts_with(text));
}

TEST(ConclusionFrom, ConclusionTrimmedAndCutPointsFilteredAndCapped) {
  struct Case {
    const char* answer;
    const char* expected;
  };
  // The conclusion is trimmed (U+3000 included) and a non-string is turned into text. Points drop
  // empty strings and null, 0, false, [] and {}, while other values become text, untrimmed. At
  // most five points are kept, and a points value that is not an array gives none.
  const Case cases[] = {
      {R"({})", R"({"conclusion": "", "points": []})"},
      {R"({"conclusion": " \u3000結論\n", "points": ["", "x", null, "y", 0, false, [], {}]})",
       R"({"conclusion": "結論", "points": ["x", "y"]})"},
      {R"({"conclusion": 3, "points": ["1", "2", "3", "4", "5", "6", "7"]})",
       R"({"conclusion": "3", "points": ["1", "2", "3", "4", "5"]})"},
      {R"({"points": [" a ", 12, ["b"], {"c": 1}, true]})",
       R"({"conclusion": "", "points": [" a ", "12", "[\"b\"]", "{\"c\": 1}", "true"]})"},
      {R"({"points": "x"})", R"({"conclusion": "", "points": []})"},
      {R"({"points": {"a": "x"}})", R"({"conclusion": "", "points": []})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    EXPECT_EQ(compact(conclusion_from(O(c.answer))), compact(O(c.expected)));
  }
  // The length caps are separate: 300 characters for the conclusion, 80 for each point.
  const auto cut = conclusion_from(
      json::object{{"conclusion", repeat("結", 310)}, {"points", json::array{repeat("点", 100)}}});
  EXPECT_EQ(str(cut.at("conclusion")), repeat("結", 300));
  EXPECT_EQ(str(cut.at("points").at(0)), repeat("点", 80));
}

TEST(CheckFrom, FirstSixEntriesObjectsOnlyKnownIds) {
  const auto nodes = O(R"({"a": {}, "b": {}})");
  // Only the first six entries are looked at, so seventh and eighth never appear. Of those six,
  // the string is dropped and the other five kept. ids keep known node ids in order, repeats
  // included, and drop zz and 5; overall is kept untrimmed.
  const auto answer = O(R"({"overall": " ok ", "findings": [
      {"type": "重なり", "ids": ["a", "zz", "b", "a", 5], "message": "m", "suggest": "s"},
      "not a finding",
      {},
      {"ids": "a"},
      {"type": 1, "ids": null, "message": ["x"], "suggest": null},
      {"type": "漏れ"},
      {"type": "seventh"},
      {"type": "eighth"}]})");
  EXPECT_EQ(compact(check_from(answer, nodes)), compact(O(R"({"overall": " ok ", "findings": [
      {"type": "重なり", "ids": ["a", "b", "a"], "message": "m", "suggest": "s"},
      {"type": "", "ids": [], "message": "", "suggest": ""},
      {"type": "", "ids": [], "message": "", "suggest": ""},
      {"type": "1", "ids": [], "message": "[\"x\"]", "suggest": ""},
      {"type": "漏れ", "ids": [], "message": "", "suggest": ""}]})")));

  // Caps: overall 100, type 10, message 100, suggest 100 characters.
  const auto cut = check_from(
      json::object{{"overall", repeat("全", 120)},
                   {"findings", json::array{json::object{{"type", repeat("型", 12)},
                                                         {"message", repeat("問", 120)},
                                                         {"suggest", repeat("案", 120)}}}}},
      nodes);
  EXPECT_EQ(str(cut.at("overall")), repeat("全", 100));
  EXPECT_EQ(compact(cut.at("findings").at(0)),
            compact(json::object{{"type", repeat("型", 10)},
                                 {"ids", json::array()},
                                 {"message", repeat("問", 100)},
                                 {"suggest", repeat("案", 100)}}));
  // findings given as an object yields an empty list, and a missing overall becomes "".
  EXPECT_EQ(compact(check_from(O(R"({"findings": {"type": "x"}})"), nodes)),
            R"({"overall": "", "findings": []})");
}

using Operation =
    std::function<core::Result<json::object>(const json::value&, std::string_view, const Ask&)>;

TEST(PyramidTools, RefuseWhatTheyCannotWorkOnWithoutAsking) {
  const auto world = golden_world();
  const auto empty = J(R"({"nodes": {"root": {"id": "root", "parent": null, "title": "t"},
                                     "bare": {"id": "bare", "parent": "root", "title": "b", "posts": []}}})");
  struct Case {
    const char* name;
    Operation op;
    const json::value& world;
    const char* id;
    const char* error;
    const char* code;
  };
  // conclude treats a missing id like a leaf (too_little), while check and digest report
  // missing_topic; an empty leaf has neither posts nor children to digest.
  const Case cases[] = {
      {"conclude on a leaf", conclude, world, "other", "下の階層にトピックがありません",
       "too_little"},
      {"conclude on a missing id", conclude, world, "nope", "下の階層にトピックがありません",
       "too_little"},
      {"check on a missing id", check_pyramid, world, "nope", "トピックが見つかりません",
       "missing_topic"},
      {"digest on a missing id", digest, world, "nope", "トピックが見つかりません",
       "missing_topic"},
      {"digest of an empty leaf", digest, empty, "bare",
       "まとめる中身がありません（本文も下の階層も空です）", "too_little"},
      {"a world without nodes", check_pyramid, J("[]"), "root", "トピックが見つかりません",
       "missing_topic"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto fake = ScriptedAsk::answering(R"({"conclusion": "x"})");
    EXPECT_EQ(compact(c.op(c.world, c.id, fake.ask())),
              compact(json::object{{"error", c.error}, {"code", c.code}}));
    // Every refusal is decided from the world alone, so the scripted model must never be called.
    EXPECT_TRUE(fake.calls.empty());
  }
}

TEST(PyramidTools, AskSonnetWithTheirPromptAndPassMessagesOn) {
  const auto world = golden_world();
  const auto& nodes = world.at("nodes").as_object();
  testkit::TempDir dir;
  // The report folder sits inside a temporary folder and the stamp is 0; these cases never save,
  // and the check after the loop relies on that.
  const ReportPlace place{layout::reports(dir.path()), 0, platform::Os::linux};
  const auto report_here = [&](const json::value& w, std::string_view id, const Ask& ask) {
    return report(w, id, ask, place);
  };
  struct Case {
    const char* name;
    Operation op;
    const char* id;
    std::string prompt;
    const char* answer;
    const char* expected;
  };
  const Case cases[] = {
      {"conclude", conclude, "plan", conclude_prompt(nodes, "plan"),
       R"({"conclusion": "京都駅の近くに泊まる。", "points": ["近い"]})",
       R"({"conclusion": "京都駅の近くに泊まる。", "points": ["近い"]})"},
      {"check", check_pyramid, "other", check_prompt(nodes, "other"),
       R"({"overall": "よい", "findings": [{"type": "理由不足", "ids": ["other"]}]})",
       R"({"overall": "よい", "findings": [{"type": "理由不足", "ids": ["other"], "message": "", "suggest": ""}]})"},
      {"digest", digest, "other", digest_prompt(nodes, "other"),
       R"({"conclusion": "c", "points": []})", R"({"conclusion": "c", "points": []})"},
      {"report", report_here, "plan", report_prompt(nodes, "plan"), R"({"markdown": ""})",
       R"({"error": "報告書を作れませんでした", "code": "unusable_answer"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto fake = ScriptedAsk::answering(c.answer);
    EXPECT_EQ(compact(c.op(world, c.id, fake.ask())), compact(O(c.expected)));
    ASSERT_EQ(fake.calls.size(), 1u);
    EXPECT_EQ(fake.calls[0].first, c.prompt);
    // Every tool asks under the sonnet alias.
    EXPECT_EQ(fake.calls[0].second, "sonnet");

    auto failing = ScriptedAsk::failing(
        core::FailureCode::busy,
        "AI が混み合っているか、使える量の上限に達しました。少し待ってからもう一度どうぞ");
    // The gateway's refusal reaches the caller with its code and message unchanged.
    EXPECT_EQ(
        compact(c.op(world, c.id, failing.ask())),
        R"({"error": "AI が混み合っているか、使える量の上限に達しました。少し待ってからもう一度どうぞ", "code": "busy"})");
  }
  // Neither the empty report nor the failed one created the report folder.
  EXPECT_FALSE(fs::exists(place.folder));  // nothing was saved
}

class ReportFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // File names carry the local minute, so the zone is pinned to UTC so that the stamp below
    // always yields 0915.
    setenv("TZ", "UTC", 1);
    tzset();
  }
  // Scripts the model to answer with `markdown` and takes report's successful object, which holds
  // the saved text and its path.
  json::object save(const json::value& world, std::string_view id, std::string_view markdown) {
    auto fake = ScriptedAsk::answering(compact(json::object{{"markdown", markdown}}));
    return report(world, id, fake.ask(), place).value();
  }
  testkit::TempDir dir;
  // 2025-03-04 09:15:42 UTC
  const ReportPlace place{layout::reports(dir.path()), 1741079742, platform::Os::linux};
};

TEST_F(ReportFiles, SavedUnderTheShownTitleAndMinuteReplacingTheSameName) {
  const auto world = golden_world();
  const auto answer = save(world, "plan", " \n# 旅行の計画\n\n## 結論\n近くに泊まる。\n\n");
  const auto file = dir / "書き出し" / "報告書" / "旅行の計画_2025-03-04_0915.md";
  // The answer's markdown and the file both lose the leading " \n" and the trailing blank lines.
  EXPECT_EQ(compact(answer),
            compact(json::object{{"markdown", "# 旅行の計画\n\n## 結論\n近くに泊まる。"},
                                 {"path", file.string()}}));
  EXPECT_EQ(core::read_file(file), "# 旅行の計画\n\n## 結論\n近くに泊まる。");

  // Same title in the same minute gives the same name, so the second save replaces the first file.
  save(world, "plan", "# 二回目");
  EXPECT_EQ(core::read_file(file), "# 二回目");
  // The root is saved under トップ, its shown title.
  save(world, "root", "# トップ");
  EXPECT_EQ(core::read_file(dir / "書き出し" / "報告書" / "トップ_2025-03-04_0915.md"), "# トップ");
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(place.folder)) ++entries;
  EXPECT_EQ(entries, 2u);  // no temporary files left
}

TEST_F(ReportFiles, TitlesNeverLeaveTheReportFolder) {
  struct Case {
    const char* title;
    const char* file;
  };
  const Case cases[] = {
      {"a/b", "a b_2025-03-04_0915.md"},
      {"../../../etc/passwd\nsecond line", ".. .. .. etc passwd_2025-03-04_0915.md"},
      {"//\\:*?\"<>|\t", "無題_2025-03-04_0915.md"},
      {"..", ".._2025-03-04_0915.md"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    const auto world = json::value{{"nodes", {{"n", {{"title", c.title}}}}}};
    const auto answer = save(world, "n", "# r");
    const fs::path path = std::string(answer.at("path").as_string());
    EXPECT_EQ(path, place.folder / c.file);
    EXPECT_EQ(core::read_file(path), "# r");
  }
  // Sixty four-byte characters would make a name of 259 bytes: one character goes.
  const auto long_title = repeat("😀", 60);
  const auto answer = save(json::value{{"nodes", {{"n", {{"title", long_title}}}}}}, "n", "# r");
  // Sixty emoji are 240 bytes plus a 19-byte suffix; dropping one whole character keeps the name
  // within the limit without splitting a code point.
  EXPECT_EQ(str(answer.at("path")),
            (place.folder / (repeat("😀", 59) + "_2025-03-04_0915.md")).string());
  EXPECT_EQ(core::read_file(str(answer.at("path"))), "# r");

  std::size_t outside = 0;
  // Walks the whole temporary folder to confirm that every file written lies directly in the
  // report folder.
  for (const auto& e : fs::recursive_directory_iterator(dir.path()))
    if (e.is_regular_file() && e.path().parent_path() != place.folder) ++outside;
  EXPECT_EQ(outside, 0u);
}

TEST(TextFileBytes, LineEndsFollowThePlatform) {
  EXPECT_EQ(text_file_bytes("a\nb\r\nc\n", platform::Os::linux), "a\nb\r\nc\n");
  EXPECT_EQ(text_file_bytes("a\nb\r\nc\n", platform::Os::macos), "a\nb\r\nc\n");
  // On Windows each lone \n becomes \r\n, including a leading one, while the existing \r\n is not
  // doubled; other platforms keep the bytes as given.
  EXPECT_EQ(text_file_bytes("\na\nb\r\nc\n", platform::Os::windows), "\r\na\r\nb\r\nc\r\n");
}

}  // namespace
}  // namespace vantorel::ai
