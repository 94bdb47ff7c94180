/*
 * Checks memo routing: path_of and head_text describe one topic, outline_of lists topics for the
 * prompt, route_plan turns a model answer into memo parts each appended to an existing topic or
 * made a new one, and route_memo refuses bad memos, loads the world through a callback, asks the
 * model and returns the plan or an error object. Most cases share WORLD and ScriptedAsk fakes,
 * whose recorded calls show the prompt, the model name and whether any call was made.
 */
#include "ai/route_memo.hpp"

#include "feature_kit.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace vantorel::ai {
namespace {

using kit::compact;
using kit::J;
using kit::O;
using kit::ScriptedAsk;

// Root with two branches, a holding a1 and a2 and b holding b1, giving the ids that plans may name
// as existing topics.
const char* const WORLD = R"({"name": "テスト", "nodes": {
  "root": {"id": "root", "parent": null, "title": "はじまり"},
  "a": {"id": "a", "parent": "root", "title": "仕事"},
  "a1": {"id": "a1", "parent": "a", "title": "会議"},
  "a2": {"id": "a2", "parent": "a", "title": "資料"},
  "b": {"id": "b", "parent": "root", "title": "趣味"},
  "b1": {"id": "b1", "parent": "b", "title": "釣り"}}, "links": []})";

// Concatenates n copies of s, so n counts copies rather than characters.
std::string repeat(std::string_view s, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

TEST(RouteMemo, GoldenPrompt) {
  const auto input = kit::golden_input("route_memo");
  auto model = ScriptedAsk::answering(R"({"items": []})");
  route_memo(
      input.at("text"), input.at("hint"), input.at("today").as_string(),
      [&] { return input.at("world"); }, model.ask());
  // Only the single recorded call is checked, its prompt against the stored one and its model name
  // against sonnet.
  kit::expect_one_golden_call("route_memo", model, std::string("sonnet"));
}

// Titles from the root's child down to the node are joined with ' › ', the root's title never
// shown and line breaks kept. The root, an unknown id or a non-object node give an empty path; a
// parent naming no node ends the walk, a node without a title adds an empty segment, and the x and
// y cycle stops once each node has appeared.
TEST(PathOf, Breadcrumbs) {
  const auto world = J(R"({"nodes": {
    "root": {"id": "root", "parent": null, "title": "はじまり"},
    "a": {"id": "a", "parent": "root", "title": "上\n二行"},
    "b": {"id": "b", "parent": "a", "title": "中"},
    "c": {"id": "c", "parent": "b", "title": "下"},
    "lost": {"id": "lost", "parent": "nowhere", "title": "迷子"},
    "bare": {"parent": "a"},
    "x": {"id": "x", "parent": "y", "title": "X"},
    "y": {"id": "y", "parent": "x", "title": "Y"},
    "odd": "not a node"}})");
  const auto& nodes = world.at("nodes").as_object();
  struct Case {
    const char* id;
    std::string expected;
  };
  const Case cases[] = {
      {"root", ""},    {"a", "上\n二行"}, {"c", "上\n二行 › 中 › 下"},
      {"missing", ""}, {"lost", "迷子"},  {"bare", "上\n二行 › "},
      {"x", "Y › X"},  {"odd", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(path_of(nodes, c.id), c.expected);
  }
}

// The head comes from the digest text, else the summary text, else the last post's text; a digest
// that has an empty text or is not an object ends the search with nothing, while a digest without
// a text key counts as absent. White-space runs collapse to one space without trimming, and the
// result is cut to 60 characters.
TEST(RouteMemo, HeadTextOfATopic) {
  const std::string long_text = repeat("あ", 70);
  struct Case {
    const char* name;
    std::string node;
    std::string expected;
  };
  const Case cases[] = {
      {"digest before posts", R"({"digest": {"text": "要旨"}, "posts": [{"text": "投稿"}]})",
       "要旨"},
      {"an empty digest text hides summary and posts",
       R"({"digest": {"text": ""}, "summary": {"text": "要約"}, "posts": [{"text": "投稿"}]})", ""},
      {"an empty digest counts as none", R"({"digest": {}, "summary": {"text": "要約"}})", "要約"},
      {"summary before posts", R"({"summary": {"text": "要約"}, "posts": [{"text": "投稿"}]})",
       "要約"},
      {"the last post", R"({"posts": [{"text": "一"}, {"text": "二"}]})", "二"},
      {"a last post without text", R"({"posts": [{"text": "一"}, {"by": "me"}]})", ""},
      {"body and conclusion are not used", R"({"body": "本文", "conclusion": {"text": "結論"}})",
       ""},
      {"white-space runs become one space, untrimmed",
       R"({"posts": [{"text": "\n 一行目\r\n\n　二行目\t"}]})", " 一行目 二行目 "},
      {"cut to 60 characters", R"({"posts": [{"text": ")" + long_text + R"("}]})",
       repeat("あ", 60)},
      {"a digest that is not an object", R"({"digest": "文字", "posts": [{"text": "投稿"}]})", ""},
      {"a text of another kind", R"({"summary": {"text": 12}})", "12"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(head_text(O(c.node)), c.expected);
  }
}

// Rows appear only for topics other than the root, and a map with none gives the placeholder line.
// Each row is the id and path joined by ' ｜ ', plus the head text after another ' ｜ ' only when
// non-empty, so b has two columns; the head collapses line breaks while the path keeps them.
TEST(RouteMemo, OutlineRows) {
  EXPECT_EQ(outline_of(O(R"({"root": {"id": "root", "parent": null, "title": "はじまり"}})")),
            "（まだトピックがない）");
  EXPECT_EQ(outline_of(O("{}")), "（まだトピックがない）");
  const auto nodes = O(R"({
    "root": {"id": "root", "parent": null, "title": "はじまり", "posts": [{"text": "根"}]},
    "a": {"id": "a", "parent": "root", "title": "上\n二行", "summary": {"text": "要約\nです"}},
    "b": {"id": "b", "parent": "a", "title": "下"},
    "c": {}})");
  EXPECT_EQ(outline_of(nodes), "a ｜ 上\n二行 ｜ 要約 です\nb ｜ 上\n二行 › 下\nc ｜ ");
}

// With 800 topics there are 800 rows and so 799 line breaks; with 801 the count stays 799, so the
// last topic in map order is left out.
TEST(RouteMemo, OutlineShowsTheFirst800TopicsInDocumentOrder) {
  for (const std::size_t topics : {800u, 801u}) {
    SCOPED_TRACE(topics);
    json::object nodes{{"root", O(R"({"id": "root", "parent": null})")}};
    for (std::size_t i = 0; i < topics; ++i) {
      // Ids go in by descending number, so the first and last rows show the outline follows
      // insertion order, not sorting: for 801 the rows run from n801 down to n2.
      const auto id = "n" + std::to_string(topics - i);  // not in sorted order
      nodes[id] = json::object{{"id", id}, {"parent", "root"}, {"title", "t"}};
    }
    const auto outline = outline_of(nodes);
    EXPECT_EQ(std::count(outline.begin(), outline.end(), '\n'), 799);
    EXPECT_TRUE(outline.starts_with("n" + std::to_string(topics) + " ｜ t\n"));
    EXPECT_TRUE(outline.ends_with("\nn" + std::to_string(topics - 799) + " ｜ t"));
  }
}

// The first item's start is ignored and it begins at the memo's head. Each later start is searched
// past the previous cut, ignoring white space; where found the memo is cut and the parts trimmed,
// and where missing, at the very head or before the last cut the item is dropped and its text
// stays in the part before. Appending to the root or an unknown topic becomes a new topic, a mode
// such as move is treated as new, an unknown parent becomes the root and near is kept only when it
// shares the item's parent.
TEST(RouteMemo, PlansFromScriptedAnswers) {
  const std::string memo = "会議の議事録をまとめる。\n次は釣りの道具を買う。\nそれから資料を直す。";
  const std::string long_note = repeat("注", 130);
  struct Case {
    const char* name;
    std::string answer;
    std::string expected;
  };
  // A missing, empty or false title falls back to the part's first 15 characters; for the whole
  // memo that is the 12-character first sentence, the line break and two more characters. Given
  // titles are trimmed and cut to 30 characters, notes cut to 120, and non-text titles and notes
  // take their text form.
  const Case cases[] = {
      {"append to an existing topic, whatever the first start",
       R"({"items": [{"start": "次は", "mode": "append", "target": "a1", "note": "続き"}]})",
       R"({"items": [{"text": "会議の議事録をまとめる。\n次は釣りの道具を買う。\nそれから資料を直す。", "note": "続き", "mode": "append", "target": "a1"}]})"},
      {"a later start cuts the memo, found despite white space",
       R"({"items": [{"mode": "append", "target": "a1"},
           {"start": "次は 釣りの\n道具", "mode": "new", "parent": "b", "title": "道具", "near": "b1", "note": "n"}]})",
       R"({"items": [{"text": "会議の議事録をまとめる。", "note": "", "mode": "append", "target": "a1"},
           {"text": "次は釣りの道具を買う。\nそれから資料を直す。", "note": "n", "mode": "new", "parent": "b", "title": "道具", "near": "b1"}]})"},
      {"append to the root becomes a new topic under the item's parent",
       R"({"items": [{"mode": "append", "target": "root", "parent": "a", "title": "議事録"}]})",
       R"({"items": [{"text": "会議の議事録をまとめる。\n次は釣りの道具を買う。\nそれから資料を直す。", "note": "", "mode": "new", "parent": "a", "title": "議事録", "near": null}]})"},
      {"append to a missing topic becomes a new topic under the root",
       R"({"items": [{"mode": "append", "target": "zz"}]})",
       R"({"items": [{"text": "会議の議事録をまとめる。\n次は釣りの道具を買う。\nそれから資料を直す。", "note": "", "mode": "new", "parent": "root", "title": "会議の議事録をまとめる。\n次は", "near": null}]})"},
      {"numbers for ids name nothing",
       R"({"items": [{"mode": "append", "target": 5, "parent": 5, "near": 5}]})",
       R"({"items": [{"text": "会議の議事録をまとめる。\n次は釣りの道具を買う。\nそれから資料を直す。", "note": "", "mode": "new", "parent": "root", "title": "会議の議事録をまとめる。\n次は", "near": null}]})"},
      {"near under another parent becomes null",
       R"({"items": [{"mode": "new", "parent": "a", "title": "T", "near": "b1"}]})",
       R"({"items": [{"text": "会議の議事録をまとめる。\n次は釣りの道具を買う。\nそれから資料を直す。", "note": "", "mode": "new", "parent": "a", "title": "T", "near": null}]})"},
      {"a parent naming no topic becomes the root; near beside it kept",
       R"({"items": [{"mode": "new", "parent": "zz", "title": "T", "near": "b"}]})",
       R"({"items": [{"text": "会議の議事録をまとめる。\n次は釣りの道具を買う。\nそれから資料を直す。", "note": "", "mode": "new", "parent": "root", "title": "T", "near": "b"}]})"},
      {"titles: missing, empty or false take the part's first 15; long ones are cut to 30; trimmed",
       R"({"items": [{"mode": "new", "title": ""},
           {"start": "次は", "mode": "new", "title": ")" +
           repeat("題", 40) + R"("},
           {"start": "それから", "mode": "new", "title": "  短い題\n"}]})",
       R"({"items": [{"text": "会議の議事録をまとめる。", "note": "", "mode": "new", "parent": "root", "title": "会議の議事録をまとめる。", "near": null},
           {"text": "次は釣りの道具を買う。", "note": "", "mode": "new", "parent": "root", "title": ")" +
           repeat("題", 30) + R"(", "near": null},
           {"text": "それから資料を直す。", "note": "", "mode": "new", "parent": "root", "title": "短い題", "near": null}]})"},
      {"notes are cut to 120; titles and notes of other kinds take their text form",
       R"({"items": [{"mode": "new", "title": 12, "note": ")" + long_note + R"("},
           {"start": "次は", "mode": "move", "title": false, "note": {"a": 1}}]})",
       R"({"items": [{"text": "会議の議事録をまとめる。", "note": ")" + repeat("注", 120) +
           R"(", "mode": "new", "parent": "root", "title": "12", "near": null},
           {"text": "次は釣りの道具を買う。\nそれから資料を直す。", "note": "{\"a\": 1}", "mode": "new", "parent": "root", "title": "次は釣りの道具を買う。\nそれか", "near": null}]})"},
      {"a later start equal to the memo's opening is dropped",
       R"({"items": [{"mode": "append", "target": "a1"}, {"start": "会議の議事録", "mode": "append", "target": "b1"}]})",
       R"({"items": [{"text": "会議の議事録をまとめる。\n次は釣りの道具を買う。\nそれから資料を直す。", "note": "", "mode": "append", "target": "a1"}]})"},
      {"a later start not found leaves its text in the part before",
       R"({"items": [{"mode": "append", "target": "a1"}, {"start": "見つからない", "mode": "append", "target": "b1"},
           {"start": "それから", "mode": "append", "target": "a2"}]})",
       R"({"items": [{"text": "会議の議事録をまとめる。\n次は釣りの道具を買う。", "note": "", "mode": "append", "target": "a1"},
           {"text": "それから資料を直す。", "note": "", "mode": "append", "target": "a2"}]})"},
      {"a start found before the last accepted cut is dropped",
       R"({"items": [{"mode": "append", "target": "a1"}, {"start": "それから", "mode": "append", "target": "a2"},
           {"start": "次は", "mode": "append", "target": "b1"}]})",
       R"({"items": [{"text": "会議の議事録をまとめる。\n次は釣りの道具を買う。", "note": "", "mode": "append", "target": "a1"},
           {"text": "それから資料を直す。", "note": "", "mode": "append", "target": "a2"}]})"},
      {"no items: the whole memo goes to a new topic under the root", R"({"plan": []})",
       R"({"items": [{"text": "会議の議事録をまとめる。\n次は釣りの道具を買う。\nそれから資料を直す。", "note": "", "mode": "new", "parent": "root", "title": "会議の議事録をまとめる。\n次は", "near": null}]})"},
      {"items of the wrong kind only", R"({"items": ["会議", 1, null, ["x"]]})",
       R"({"items": [{"text": "会議の議事録をまとめる。\n次は釣りの道具を買う。\nそれから資料を直す。", "note": "", "mode": "new", "parent": "root", "title": "会議の議事録をまとめる。\n次は", "near": null}]})"},
  };
  const auto world = J(WORLD);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(compact(route_plan(world.at("nodes").as_object(), memo, O(c.answer))),
              compact(J(c.expected)));
  }
}

// Only object items count toward the limit of five: a sixth object is dropped and its text stays
// with the fifth part under a1, and a non-object entry ahead of five objects neither counts nor
// changes the result.
TEST(RouteMemo, AtMostFiveObjectItems) {
  const std::string memo = "一つ目\n二つ目\n三つ目\n四つ目\n五つ目\n六つ目";
  // Five append items with starts 一 to 五, joined by commas into the inside of a JSON list.
  std::string five;
  for (const char* start : {"一", "二", "三", "四", "五"})
    five += std::string(five.empty() ? "" : ", ") + R"({"start": ")" + start +
            R"(", "mode": "append", "target": "a1"})";
  const std::string sixth = R"({"start": "六", "mode": "append", "target": "a2"})";
  const auto world = J(WORLD);
  struct Case {
    const char* name;
    std::string items;
  };
  const Case cases[] = {{"six objects", five + ", " + sixth},
                        {"a non-object first, then five objects", R"("六", )" + five}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto plan =
        route_plan(world.at("nodes").as_object(), memo, O(R"({"items": [)" + c.items + "]}"));
    const auto& items = plan.at("items").as_array();
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(items[0].at("text"), "一つ目");
    EXPECT_EQ(items[4].at("text"), "五つ目\n六つ目");
    EXPECT_EQ(items[4].at("target"), "a1");
  }
}

// Blank or null memos and memos over MEMO_MAX characters are refused before the loader runs or the
// model is asked; the limit applies after trimming, so MEMO_MAX characters wrapped in white space
// pass.
TEST(RouteMemo, RefusesBlankAndOverLongMemosBeforeReadingTheWorld) {
  const std::string longest = repeat("メ", MEMO_MAX);
  struct Case {
    const char* name;
    json::value text;
    std::string error;  // "" when the model is asked
    const char* code;
  };
  const Case cases[] = {
      {"white space and line breaks", json::value(" \r\n\u3000\n\t"), "メモが空です",
       "empty_input"},
      {"null", json::value(nullptr), "メモが空です", "empty_input"},
      {"30000 characters after trimming", json::value(" \r\n" + longest + "\u3000\n"), "", ""},
      {"30001 characters", json::value(longest + "モ"), "長すぎます（3万字まで）", "too_long"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto model = ScriptedAsk::answering(R"({"items": []})");
    int loads = 0;
    const auto result = route_memo(
        c.text, "", "2025-01-02",
        [&] {
          ++loads;
          return J(WORLD);
        },
        model.ask());
    // The world is loaded once, and only when the memo is accepted.
    EXPECT_EQ(loads, c.error.empty() ? 1 : 0);
    EXPECT_EQ(model.calls.size(), c.error.empty() ? 1u : 0u);
    if (!c.error.empty()) {
      EXPECT_EQ(compact(result), compact(json::object{{"error", c.error}, {"code", c.code}}));
    }
  }
}

// With only the root the outline is the placeholder line. The memo reaches the prompt trimmed with
// CR LF turned into line feeds, while the hint keeps its surrounding spaces and is followed by
// today's date; the item with no parent goes under the root with near null.
TEST(RouteMemo, PromptWithAWorldOfOnlyTheRoot) {
  auto model = ScriptedAsk::answering(R"({"items": [{"mode": "new", "title": "T"}]})");
  const auto result = route_memo(
      "\r\n メモ\r\n本文 ", " 旅行の下 ", "2025-01-02",
      [] { return J(R"({"nodes": {"root": {"id": "root", "parent": null}}})"); }, model.ask());
  ASSERT_EQ(model.calls.size(), 1u);
  const auto& prompt = model.calls[0].first;
  EXPECT_NE(
      prompt.find(
          "題名 ｜ 本文の冒頭）:\n（まだトピックがない）\n\n新しいメモ:\n<<<\nメモ\n本文\n>>>\n"),
      std::string::npos);
  EXPECT_NE(prompt.find("空なら指定なし）:  旅行の下 \n今日の日付: 2025-01-02\n"),
            std::string::npos);
  EXPECT_EQ(
      compact(result),
      R"({"items": [{"text": "メモ\n本文", "note": "", "mode": "new", "parent": "root", "title": "T", "near": null}]})");
}

// A gateway failure's message and code become the error object in place of a plan.
TEST(RouteMemo, GatewayMessageBecomesTheError) {
  auto model =
      ScriptedAsk::failing(core::FailureCode::timed_out, "AI の応答が5分を超えたので止めました");
  EXPECT_EQ(compact(route_memo(
                "メモ", "", "2025-01-02", [] { return J(WORLD); }, model.ask())),
            R"({"error": "AI の応答が5分を超えたので止めました", "code": "timed_out"})");
}

}  // namespace
}  // namespace vantorel::ai
