/*
 * Tests topic suggestion: suggest_candidates lists which other topics of a world may be offered
 * for a given topic, suggest_pick keeps only well-formed model answers that name those candidates,
 * and suggest ties the two together around one call to a scripted model. The shared WORLD tree and
 * its links feed the candidate, pick and error cases, so editing it changes several expectations
 * at once.
 */
#include "ai/suggest.hpp"

#include "feature_kit.hpp"

#include <gtest/gtest.h>

namespace vantorel::ai {
namespace {

using kit::compact;
using kit::J;
using kit::O;
using kit::ScriptedAsk;

// Tree root → a (a1 → a11, a2), b (b1), c; a1 is linked to b and, by a "derive" link, to c, while
// the last two links have no readable ends and must be ignored.
const char* const WORLD = R"({"nodes": {
  "root": {"id": "root", "parent": null, "title": "はじまり"},
  "a": {"id": "a", "parent": "root", "title": "仕事"},
  "a1": {"id": "a1", "parent": "a", "title": "会議"},
  "a11": {"id": "a11", "parent": "a1", "title": "議事録"},
  "a2": {"id": "a2", "parent": "a", "title": "資料"},
  "b": {"id": "b", "parent": "root", "title": "趣味"},
  "b1": {"id": "b1", "parent": "b", "title": "釣り"},
  "c": {"id": "c", "parent": "root", "title": "旅行"}},
 "links": [{"a": "a1", "b": "b"}, {"a": "c", "b": "a1", "kind": "derive"}, {"a": 5, "b": "a1"}, "junk"]})";

TEST(Suggest, GoldenPrompt) {
  const auto input = kit::golden_input("suggest");
  // An empty suggestion list is enough here, since only the prompt that is sent is compared with
  // the golden file.
  auto model = ScriptedAsk::answering(R"({"suggestions": []})");
  suggest(input.at("world"), core::text_form(input.at("id")), model.ask());
  kit::expect_one_golden_call("suggest", model, std::nullopt);
}

TEST(Suggest, Candidates) {
  struct Case {
    const char* name;
    std::string world;
    const char* id;
    std::vector<std::string> expected;
  };
  // For a1: itself, ancestors a and root, and linked b and c are removed, leaving a11, a2 and b1
  // in node order. In the "gone" and circle cases root is not listed though it is not an ancestor
  // of x, a circular parent chain must still stop, and a links value that is not an array is
  // ignored, so y stays.
  const Case cases[] = {
      {"not itself, linked either way, ancestors; descendants are candidates",
       WORLD,
       "a1",
       {"a11", "a2", "b1"}},
      {"the root: every topic not linked to it",
       WORLD,
       "root",
       {"a", "a1", "a11", "a2", "b", "b1", "c"}},
      {"a parent naming no node ends the walk",
       R"({"nodes": {"root": {"id": "root", "parent": null}, "x": {"id": "x", "parent": "gone"},
           "y": {"id": "y", "parent": "root"}}})",
       "x",
       {"y"}},
      {"parent links in a circle",
       R"({"nodes": {"root": {"id": "root", "parent": null}, "x": {"id": "x", "parent": "y"},
           "y": {"id": "y", "parent": "x"}, "z": {"id": "z", "parent": "root"}}})",
       "x",
       {"z"}},
      {"an empty parent ends the walk; entries that are not nodes are skipped",
       R"({"nodes": {"root": {"id": "root", "parent": null}, "x": {"id": "x", "parent": ""},
           "odd": 3, "y": {"parent": "x"}}, "links": {"a": "x", "b": "y"}})",
       "x",
       {"y"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(suggest_candidates(J(c.world), c.id), c.expected);
  }
}

TEST(Suggest, PicksFromScriptedAnswers) {
  // These are the candidates the first Candidates case gives for a1, so suggest_pick filters
  // against them alone.
  const std::vector<std::string> candidates = {"a11", "a2", "b1"};
  std::string reason80, reason60;
  // Each 理 is three bytes in UTF-8, so eighty of them cut to sixty shows the reason limit counts
  // characters, not bytes.
  for (int i = 0; i < 80; ++i) reason80 += "理";
  for (int i = 0; i < 60; ++i) reason60 += "理";
  struct Case {
    const char* name;
    std::string answer;
    std::string expected;
  };
  // An entry survives only as an object whose id is text naming a candidate, which rules out a1
  // itself, ancestors, the linked b, the unknown zz, the number 5 and the bare string "a2"; at
  // most five survive and repeats are not merged.
  const Case cases[] = {
      {"itself, an ancestor, a linked topic, no topic, a number: dropped",
       R"({"suggestions": [{"id": "a1"}, {"id": "a"}, {"id": "root"}, {"id": "b"}, {"id": "zz"},
           {"id": 5}, "a2", {"id": "a2", "reason": "近い"}]})",
       R"({"suggestions": [{"id": "a2", "reason": "近い"}]})"},
      {"reasons cut to 60, absent empty, other kinds as text",
       R"({"suggestions": [{"id": "a11", "reason": ")" + reason80 +
           R"("}, {"id": "a2"}, {"id": "b1", "reason": 3}]})",
       R"({"suggestions": [{"id": "a11", "reason": ")" + reason60 +
           R"("}, {"id": "a2", "reason": ""},
           {"id": "b1", "reason": "3"}]})"},
      {"six valid give five; repeats are kept",
       R"({"suggestions": [{"id": "a2"}, {"id": "a2"}, {"id": "b1"}, {"id": "a11"}, {"id": "b1"}, {"id": "a11"}]})",
       R"({"suggestions": [{"id": "a2", "reason": ""}, {"id": "a2", "reason": ""}, {"id": "b1", "reason": ""},
           {"id": "a11", "reason": ""}, {"id": "b1", "reason": ""}]})"},
      {"no list", R"({"suggestions": {"id": "a2"}})", R"({"suggestions": []})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(compact(suggest_pick(candidates, O(c.answer))), compact(J(c.expected)));
  }
}

TEST(Suggest, OnlyTheFirst400OtherTopicsCanBeSuggested) {
  json::object nodes{{"root", O(R"({"id": "root", "parent": null})")}};
  // Inserting t401 down to t1 makes node order the reverse of the numbers, so capping the
  // candidates at CANDIDATES_MAX in node order keeps t401 through t2 and drops t1.
  for (int i = 401; i >= 1; --i) {
    const auto id = "t" + std::to_string(i);
    nodes[id] = json::object{{"id", id}, {"parent", "root"}, {"title", "題"}};
  }
  const json::value world = json::object{{"nodes", nodes}};
  const auto candidates = suggest_candidates(world, "root");
  ASSERT_EQ(candidates.size(), CANDIDATES_MAX);
  EXPECT_EQ(candidates.front(), "t401");
  EXPECT_EQ(candidates.back(), "t2");

  // The model names both t1 and t2, but t1 fell outside the cap, so only t2 comes back, with an
  // empty reason.
  auto model = ScriptedAsk::answering(R"({"suggestions": [{"id": "t1"}, {"id": "t2"}]})");
  EXPECT_EQ(compact(suggest(world, "root", model.ask())),
            R"({"suggestions": [{"id": "t2", "reason": ""}]})");
  ASSERT_EQ(model.calls.size(), 1u);
  // The prompt shows the untitled root as an empty title with the place トップ, lists each candidate
  // as "- id ／ title" on its own line, and leaves t1 out.
  EXPECT_NE(model.calls[0].first.find("メモ「」（置き場所: トップ）と"), std::string::npos);
  EXPECT_NE(model.calls[0].first.find("\n- t2 ／ 題\n"), std::string::npos);
  EXPECT_EQ(model.calls[0].first.find("- t1 "), std::string::npos);
}

TEST(Suggest, WithoutCandidatesTheModelIsNotAsked) {
  auto model = ScriptedAsk::answering(R"({"suggestions": [{"id": "a"}]})");
  // For b, the ancestors a and root and the linked c leave no candidate, so suggest answers an
  // empty list without calling the model.
  const auto world =
      J(R"({"nodes": {"root": {"id": "root", "parent": null}, "a": {"id": "a", "parent": "root"},
      "b": {"id": "b", "parent": "a"}, "c": {"id": "c", "parent": "root"}}, "links": [{"a": "c", "b": "b"}]})");
  EXPECT_EQ(compact(suggest(world, "b", model.ask())), R"({"suggestions": []})");
  EXPECT_TRUE(model.calls.empty());
}

TEST(Suggest, Errors) {
  struct Case {
    const char* name;
    json::value id;
    ScriptedAsk model;
    std::string expected;
  };
  // A missing topic and a null id both give missing_topic; a failing model passes its code and
  // message through unchanged.
  Case cases[] = {
      {"no such topic", json::value("zz"), ScriptedAsk::answering("{}"),
       R"({"error": "トピックが見つかりません", "code": "missing_topic"})"},
      {"no id", json::value(nullptr), ScriptedAsk::answering("{}"),
       R"({"error": "トピックが見つかりません", "code": "missing_topic"})"},
      {"the gateway's message", json::value("a1"),
       ScriptedAsk::failing(core::FailureCode::unreadable_answer,
                            "AI の答えを読み取れませんでした: x"),
       R"({"error": "AI の答えを読み取れませんでした: x", "code": "unreadable_answer"})"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(compact(suggest(J(WORLD), core::text_form(c.id), c.model.ask())), c.expected);
  }
}

}  // namespace
}  // namespace vantorel::ai
