/*
 * Checks the arrange feature through a scripted model that records each prompt and gives back a
 * fixed answer. One shared world sets up a parent p with four children of different kinds, where
 * c3 holds sixteen grandchildren, plus a root child solo that has just one child. The tests cover
 * the prompt's child lines and the golden prompt, how child_text picks and trims text, and how
 * arrange_groups tidies whatever the model answers. They also cover refusals that are sent before
 * any call and the gateway failures that are passed through.
 */
#include "ai/arrange.hpp"

#include "feature_kit.hpp"

#include <gtest/gtest.h>

namespace vantorel::ai {
namespace {

using kit::compact;
using kit::J;
using kit::O;
using kit::ScriptedAsk;

std::string repeat(std::string_view s, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

// Children are inserted in this order, and the tests expect child lines in the same order: c1 has
// posts and a body, c2 only a body, c3 only children, c4 posts without text and a two-line title.
json::value world_with_grandchildren() {
  auto world = J(R"({"nodes": {
    "root": {"id": "root", "parent": null, "title": "はじまり"},
    "p": {"id": "p", "parent": "root", "title": "親"},
    "c1": {"id": "c1", "parent": "p", "title": "一", "posts": [{"text": "投稿A"}, {"text": "投稿\n B"}], "body": "使わない"},
    "c2": {"id": "c2", "parent": "p", "title": "二", "body": "本文だけ"},
    "c3": {"id": "c3", "parent": "p", "title": "三"},
    "c4": {"id": "c4", "parent": "p", "title": "四\n二行", "posts": [{"by": "me"}]},
    "solo": {"id": "solo", "parent": "root", "title": "一人"},
    "only": {"id": "only", "parent": "solo", "title": "子"}}})");
  auto& nodes = world.at("nodes").as_object();
  // Sixteen grandchildren under c3, one more than the prompt lists, so ChildLines can show the
  // list stopping at 孫15.
  for (int i = 1; i <= 16; ++i) {
    const auto id = "g" + std::to_string(i);
    nodes[id] = json::object{{"id", id}, {"parent", "c3"}, {"title", "孫" + std::to_string(i)}};
  }
  return world;
}

TEST(Arrange, GoldenPrompt) {
  const auto input = kit::golden_input("arrange");
  // Empty groups are enough: this test looks only at the prompt and ignores the result.
  auto model = ScriptedAsk::answering(R"({"groups": []})");
  arrange(input.at("world"), core::text_form(input.at("parent")), model.ask());
  kit::expect_one_golden_call("arrange", model, std::nullopt);
}

TEST(Arrange, ChildLines) {
  auto model = ScriptedAsk::answering(R"({"groups": []})");
  arrange(world_with_grandchildren(), "p", model.ask());
  ASSERT_EQ(model.calls.size(), 1u);
  std::string grandchildren;
  // Builds "孫1、孫2、…、孫15": names joined by the ideographic comma, with g16 left out.
  for (int i = 1; i <= 15; ++i) grandchildren += (i > 1 ? "、孫" : "孫") + std::to_string(i);
  // c1's body is ignored because its posts have text, and the "\n " inside a post collapses to one
  // space. c4's posts have no text and it has no body, so only its title appears, line break
  // included.
  EXPECT_TRUE(
      model.calls[0].first.ends_with("メモの一覧:\n"
                                     "- id=c1 ／ 題名: 一 ／ 本文: 投稿A 投稿 B\n"
                                     "- id=c2 ／ 題名: 二 ／ 本文: 本文だけ\n"
                                     "- id=c3 ／ 題名: 三 ／ 中にあるメモ: " +
                                     grandchildren +
                                     "\n"
                                     "- id=c4 ／ 題名: 四\n二行\n"))
      << model.calls[0].first;
  // The parent is named by its title, not its id, in the prompt's opening.
  EXPECT_NE(model.calls[0].first.find("あるトピック「親」の中"), std::string::npos);
}

TEST(Arrange, ChildText) {
  struct Case {
    const char* name;
    std::string node;
    std::string expected;
  };
  const Case cases[] = {
      {"posts before body", R"({"posts": [{"text": "a"}, {"text": "b"}], "body": "本文"})", "a b"},
      {"posts without text give way to the body", R"({"posts": [{"by": "me"}], "body": "本文"})",
       "本文"},
      {"neither", R"({"title": "t"})", ""},
      {"white-space runs become one space", R"({"body": "\n 一\r\n\u3000二 "})", " 一 二 "},
      {"cut to 300", R"({"body": ")" + repeat("字", 310) + R"("})", repeat("字", 300)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(child_text(O(c.node)), c.expected);
  }
}

TEST(Arrange, GroupsFromScriptedAnswers) {
  // The children of p in world order; ids outside this list (zz, root, 3) are dropped from groups,
  // and children missing from every group fill その他 in this order.
  const std::vector<std::string> children = {"c1", "c2", "c3", "c4"};
  struct Case {
    const char* name;
    std::string answer;
    std::string expected;
  };
  const Case cases[] = {
      {"every child listed: no その他",
       R"({"groups": [{"name": "前提", "ids": ["c2", "c1"]}, {"name": "本題", "ids": ["c4", "c3"]}], "reason": "順に読む"})",
       R"({"groups": [{"name": "前提", "ids": ["c2", "c1"]}, {"name": "本題", "ids": ["c4", "c3"]}], "reason": "順に読む"})"},
      {"a child listed twice stands only where it came first; forgotten ones go to その他",
       R"({"groups": [{"name": "A", "ids": ["c3", "c3"]}, {"name": "B", "ids": ["c3", "c1"]}]})",
       R"({"groups": [{"name": "A", "ids": ["c3"]}, {"name": "B", "ids": ["c1"]},
           {"name": "その他", "ids": ["c2", "c4"]}], "reason": ""})"},
      {"groups without a usable id disappear",
       R"({"groups": [{"name": "A", "ids": ["c1"]}, {"name": "B", "ids": ["c1", "zz", "root", 3]},
           {"name": "C"}, {"name": "D", "ids": "c2"}, "E", null, {"name": "F", "ids": ["c2", "c3", "c4"]}]})",
       R"({"groups": [{"name": "A", "ids": ["c1"]}, {"name": "F", "ids": ["c2", "c3", "c4"]}], "reason": ""})"},
      {"names cut to 20; other kinds as text; absent empty",
       R"({"groups": [{"name": ")" + repeat("名", 30) +
           R"(", "ids": ["c1"]}, {"name": 7, "ids": ["c2"]},
           {"ids": ["c3", "c4"]}]})",
       R"({"groups": [{"name": ")" + repeat("名", 20) +
           R"(", "ids": ["c1"]}, {"name": "7", "ids": ["c2"]},
           {"name": "", "ids": ["c3", "c4"]}], "reason": ""})"},
      {"no groups: every child in その他; the reason passes unchanged",
       R"({"groups": "c1", "reason": {"why": ["x"]}})",
       R"({"groups": [{"name": "その他", "ids": ["c1", "c2", "c3", "c4"]}], "reason": {"why": ["x"]}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both sides are compacted so the comparison covers key order and the reason field, which
    // defaults to "" when the answer has none.
    EXPECT_EQ(compact(arrange_groups(children, O(c.answer))), compact(J(c.expected)));
  }
}

TEST(Arrange, Errors) {
  struct Case {
    const char* name;
    json::value parent;
    ScriptedAsk model;
    std::string expected;
  };
  // The first four cases are refused before asking the model: a topic needs at least two children,
  // and an unknown or null parent is a missing topic. The last case is refused by the gateway
  // itself.
  Case cases[] = {
      {"one child", json::value("solo"), ScriptedAsk::answering("{}"),
       R"({"error": "並べ替えるには、中にメモが2つ以上必要です", "code": "too_little"})"},
      {"no child", json::value("c1"), ScriptedAsk::answering("{}"),
       R"({"error": "並べ替えるには、中にメモが2つ以上必要です", "code": "too_little"})"},
      {"no such topic", json::value("zz"), ScriptedAsk::answering("{}"),
       R"({"error": "トピックが見つかりません", "code": "missing_topic"})"},
      {"no parent", json::value(nullptr), ScriptedAsk::answering("{}"),
       R"({"error": "トピックが見つかりません", "code": "missing_topic"})"},
      {"the gateway's message", json::value("p"),
       ScriptedAsk::failing(core::FailureCode::timed_out, "AI の応答が5分を超えたので止めました"),
       R"({"error": "AI の応答が5分を超えたので止めました", "code": "timed_out"})"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(
        compact(arrange(world_with_grandchildren(), core::text_form(c.parent), c.model.ask())),
        c.expected);
    // result is a value for the scripted answers and a failure only for the gateway case, so only
    // that case is expected to reach the model, once.
    EXPECT_EQ(c.model.calls.size(), c.model.result ? 0u : 1u);
  }
}

TEST(Arrange, TheRootIsCalledTop) {
  // The two ids are every child of the root, so no その他 group is added and the answer passes
  // through unchanged.
  auto model = ScriptedAsk::answering(
      R"({"groups": [{"name": "全部", "ids": ["p", "solo"]}], "reason": "r"})");
  EXPECT_EQ(compact(arrange(world_with_grandchildren(), "root", model.ask())),
            R"({"groups": [{"name": "全部", "ids": ["p", "solo"]}], "reason": "r"})");
  ASSERT_EQ(model.calls.size(), 1u);
  EXPECT_TRUE(model.calls[0].first.starts_with(
      "あなたはメモの整理係です。下は、あるトピック「トップ」の中"));
}

}  // namespace
}  // namespace vantorel::ai
