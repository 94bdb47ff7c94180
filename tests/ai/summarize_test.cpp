/*
 * Tests summarizing a topic's posts: posts_text renders numbered "who: body" lines with an
 * optional code-point limit, summary_prompt builds the prompt from a node, summary_from cleans the
 * model's answer, and summarize checks that there is something to summarize before asking the
 * "sonnet" model once.
 */
#include "ai/summarize.hpp"

#include "ai/posts_text.hpp"
#include "golden_case.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vantorel::ai {
namespace {

using kit::compact;
using kit::O;
using kit::ScriptedAsk;

json::object chat_node() {
  // The node "chat" of the shared posts golden input, used both for the golden prompt and for the
  // exact prompt summarize must send.
  return kit::golden_input("posts").at("world").at("nodes").at("chat").as_object();
}

TEST(SummaryGolden, PromptShowsWholeTitleAndNumberedPosts) {
  kit::expect_golden_case("posts", "summary", summary_prompt(chat_node()));
}

TEST(PostsText, RendersWhoAndBodyOfEveryKindOfPost) {
  const auto node = O(R"({"posts": [
      {"by": "AI", "text": "a\nb"}, {"by": "me"}, {"img": "images/p.png"}, {"by": "me", "img": ""},
      "not a post", {"by": null, "text": "n"}, {"by": 3, "text": 4}, {"by": "me", "img": false}]})");
  // Every entry is numbered, even a non-object: "me" shows as 自分, a missing by as 相手, a null by as
  // nothing, other values as their text; an img path shows [画像] unless it is empty or false, and
  // lines join with "\n" with none after the last.
  EXPECT_EQ(posts_text(node),
            "[1] AI: a\nb\n[2] 自分: \n[3] 相手: [画像]\n[4] 自分: \n[5] 相手: \n[6] : n\n"
            "[7] 3: 4\n[8] 自分: ");
}

TEST(PostsText, NoPostsGiveNoText) {
  for (const auto* node : {R"({})", R"({"posts": []})", R"({"posts": "text"})"}) {
    SCOPED_TRACE(node);
    EXPECT_EQ(posts_text(O(node)), "");
  }
}

TEST(PostsText, CutCountsCodePointsAndMayFallInsideAPost) {
  const auto node =
      O(R"({"posts": [{"by": "me", "text": "あいう"}, {"by": "me", "text": "えお"}]})");
  // "[1] 自分: あいう" is 3 + 1 + 3 + 1 + 3 = 11 code points, so 11 ends exactly after the first post,
  // 14 adds "\n[2" and 10 drops う.
  EXPECT_EQ(posts_text(node, 11), "[1] 自分: あいう");
  EXPECT_EQ(posts_text(node, 14), "[1] 自分: あいう\n[2");
  EXPECT_EQ(posts_text(node, 10), "[1] 自分: あい");
  EXPECT_EQ(posts_text(node, 0), "");
}

TEST(SummaryFrom, TrimsThenCutsTo600) {
  std::string seven_hundred;
  for (int i = 0; i < 700; ++i) seven_hundred += "要";
  // The ideographic space, space and newline before the text and the space after it are trimmed
  // before the 600-character cut, which for the three-byte 要 is 1800 bytes.
  const auto answer = json::object{{"summary", "\u3000 \n" + seven_hundred + " "}};
  EXPECT_EQ(summary_from(answer).at("summary").as_string(), seven_hundred.substr(0, 600 * 3));

  struct Case {
    const char* answer;
    const char* expected;
  };
  // A missing or null summary becomes empty, while numbers and arrays become their JSON text.
  for (const auto& c : std::initializer_list<Case>{
           {R"({})", R"({"summary": ""})"},
           {R"({"summary": null})", R"({"summary": ""})"},
           {R"({"summary": " ・a\n・b "})", R"({"summary": "・a\n・b"})"},
           {R"({"summary": 42})", R"({"summary": "42"})"},
           {R"({"summary": ["x"]})", R"({"summary": "[\"x\"]"})"},
       }) {
    SCOPED_TRACE(c.answer);
    EXPECT_EQ(compact(summary_from(O(c.answer))), compact(O(c.expected)));
  }
}

TEST(Summarize, AsksSonnetAndAnswersTheSummary) {
  const auto world = kit::golden_input("posts").at("world");
  auto fake = ScriptedAsk::answering(R"({"summary": "・決まった"})");
  EXPECT_EQ(compact(summarize(world, "chat", fake.ask())), R"({"summary": "・決まった"})");
  ASSERT_EQ(fake.calls.size(), 1u);
  EXPECT_EQ(fake.calls[0].first, summary_prompt(chat_node()));
  EXPECT_EQ(fake.calls[0].second, "sonnet");
}

TEST(Summarize, NothingToSummariseOrAModelMessageIsAnError) {
  const auto world = kit::J(R"({"nodes": {"root": {"id": "root", "parent": null},
      "empty": {"id": "empty", "posts": []}, "odd": "not a node",
      "one": {"id": "one", "posts": [{"text": "x"}]}}})");
  // No posts, an empty posts list, a node that is not an object and an unknown id all give
  // too_little and never reach the model; a single post is enough, as the failing case with "one"
  // shows.
  for (const auto* id : {"root", "empty", "odd", "missing"}) {
    SCOPED_TRACE(id);
    auto fake = ScriptedAsk::answering(R"({"summary": "x"})");
    EXPECT_EQ(compact(summarize(world, id, fake.ask())),
              R"({"error": "要約する本文がありません", "code": "too_little"})");
    EXPECT_TRUE(fake.calls.empty());
  }
  // Here the model is asked, and its failure code and message come back as the error.
  auto failing =
      ScriptedAsk::failing(core::FailureCode::timed_out, "AI の応答が5分を超えたので止めました");
  EXPECT_EQ(compact(summarize(world, "one", failing.ask())),
            R"({"error": "AI の応答が5分を超えたので止めました", "code": "timed_out"})");
}

}  // namespace
}  // namespace vantorel::ai
