/*
 * Checks the quiz path from a node's posts to grounded true-or-false questions: quiz_text joins
 * post texts into one source, quiz_prompt builds the prompt from the node, an avoid value and that
 * source, quiz runs both and asks a scripted model, and questions_from keeps only questions whose
 * quote can be found in the source. ScriptedAsk fakes record each call as a prompt and model-name
 * pair, so tests can see whether the model was asked. Failures come back as an object holding an
 * error message and a code.
 */
#include "ai/quiz.hpp"

#include "golden_case.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vantorel::ai {
namespace {

using kit::compact;
using kit::J;
using kit::O;
using kit::repeat;
using kit::ScriptedAsk;
using kit::str;

// An avoid value that is an empty array or not a list gives the same prompt as null, so only a
// non-empty list changes the prompt.
TEST(QuizGolden, PromptWithFortyFiveAvoidItemsAndWithNone) {
  const auto input = kit::golden_input("posts");
  const auto& node = input.at("world").at("nodes").at("chat").as_object();
  const auto source = quiz_text(node);
  kit::expect_golden_case("posts", "quiz", quiz_prompt(node, input.at("avoid"), source));
  kit::expect_golden_case("posts", "quiz_no_avoid", quiz_prompt(node, nullptr, source));
  EXPECT_EQ(quiz_prompt(node, json::array(), source), quiz_prompt(node, nullptr, source));
  EXPECT_EQ(quiz_prompt(node, "not a list", source), quiz_prompt(node, nullptr, source));
}

// Starred posts come first in post order, with a star of 1 counting as set, then unstarred ones
// newest first, so p4 precedes p2, which is trimmed. The starred image post, the starred empty
// text and the non-object entry add no piece.
TEST(QuizText, StarredOldestFirstThenTheRestNewestFirst) {
  const auto node = O(R"({"posts": [{"text": "p1", "star": true}, {"text": " p2 "},
      {"text": "p3", "star": 1}, {"text": "p4", "star": false}, {"img": "images/a.png", "star": true},
      {"text": "", "star": true}, "not a post"]})");
  EXPECT_EQ(quiz_text(node), "p1\n\n---\n\np3\n\n---\n\np4\n\n---\n\np2");
}

// The budget counts characters of the texts only, not separators, and a text that would overflow
// it is skipped while later ones may still fit. The full-width-space text trims to an empty piece
// that still takes a place, unlike the empty text of the previous test.
TEST(QuizText, BudgetSkipsTextsThatDoNotFitAndCountsOnlyTexts) {
  const auto big = repeat("あ", 50000);
  const auto node = json::object{
      {"posts", json::array{json::object{{"text", "後"}}, json::object{{"text", big}},
                            json::object{{"text", "  \u3000"}}, json::object{{"text", "前前"}}}}};
  // Newest first: 前前, the blank text (an empty piece), the big one (skipped), 後.
  EXPECT_EQ(quiz_text(node), "前前\n\n---\n\n\n\n---\n\n後");
  EXPECT_EQ(quiz_text(node, 3),
            "前前\n\n---\n\n\n\n---\n\n後");  // 2 + 0 + 1 meets the budget exactly
  // With a budget of 2 the last text would bring the count to 3, so it is skipped and the result
  // ends with the separator before the empty piece.
  EXPECT_EQ(quiz_text(node, 2), "前前\n\n---\n\n");
}

// Separators count toward the eighty: two texts of 38 plus the seven-character separator make 83
// and pass, while two of 36 make 79 and fail. Posts with missing or blank texts count as too
// short, whereas no posts or an unknown id get the no-text message; both use the too_little code.
TEST(Quiz, SourceMustHaveEightyCharacters) {
  const auto post = [](int n) { return json::object{{"text", repeat("字", n)}}; };
  const auto world = json::value{
      {"nodes",
       {{"enough", {{"title", "t"}, {"posts", json::array{post(38), post(38)}}}},
        {"short", {{"title", "t"}, {"posts", json::array{post(36), post(36)}}}},
        {"images",
         {{"title", "t"}, {"posts", J(R"([{"img": "images/a.png"}, {"img": "images/b.png"}])")}}},
        {"blank", {{"title", "t"}, {"posts", J(R"([{"text": "   "}, {"text": "\n"}])")}}},
        {"none", {{"title", "t"}, {"posts", json::array()}}}}}};
  const auto answer =
      R"({"questions": [{"q": "字である。", "a": true, "quote": "字字字字字字字字"}]})";

  auto fake = ScriptedAsk::answering(answer);
  EXPECT_EQ(quiz(world, "enough", nullptr, fake.ask()).value().at("questions").as_array().size(),
            1u);
  ASSERT_EQ(fake.calls.size(), 1u);
  EXPECT_EQ(fake.calls[0].second, "sonnet");

  for (const auto* id : {"short", "images", "blank"}) {
    SCOPED_TRACE(id);
    auto unused = ScriptedAsk::answering(answer);
    EXPECT_EQ(compact(quiz(world, id, nullptr, unused.ask())),
              R"({"error": "本文が短すぎて、問題を作れません", "code": "too_little"})");
    // A source that is too short is refused before the model is asked.
    EXPECT_TRUE(unused.calls.empty());
  }
  for (const auto* id : {"none", "missing"}) {
    SCOPED_TRACE(id);
    auto unused = ScriptedAsk::answering(answer);
    EXPECT_EQ(compact(quiz(world, id, nullptr, unused.ask())),
              R"({"error": "問題を作る本文がありません", "code": "too_little"})");
  }
  // A gateway failure passes its message and failure code straight into the error object.
  auto failing =
      ScriptedAsk::failing(core::FailureCode::offline, "インターネットにつながっていないようです");
  EXPECT_EQ(compact(quiz(world, "enough", nullptr, failing.ask())),
            R"({"error": "インターネットにつながっていないようです", "code": "offline"})");
  // A quote found nowhere drops the only question, and an answer left with no question becomes
  // unusable_answer.
  auto groundless = ScriptedAsk::answering(
      R"({"questions": [{"q": "x", "a": true, "quote": "どこにもない文章です"}]})");
  EXPECT_EQ(
      compact(quiz(world, "enough", nullptr, groundless.ask())),
      R"({"error": "根拠を本文の中で確かめられる問題が作れませんでした。もう一度試してください", "code": "unusable_answer"})");
}

// Shaped like quiz_text output: two pieces joined by the separator, the first carrying asterisk
// markup and a line break.
constexpr std::string_view SOURCE =
    "高圧ガスの製造には**都道府県知事の許可**が必要。\n処理能力は100立方メートル以上。"
    "\n\n---\n\n条文では「第一種製造者」と呼ぶ。"
    "この届出は、事業を開始する日の二十日前までに「都道府県知事」へ出す。";

struct GroundCase {
  const char* name;
  const char* entry;
  const char* expected;  // the question kept, or nullptr when it is dropped
};

// Matching ignores white space, asterisks and ellipses and strips brackets from the key; a key
// under 8 characters is refused even when found, and a key not found whole is retried by its first
// 20 characters. Kept questions have q and why trimmed, why defaulting to empty, a turned into a
// boolean by truthiness so the text false is true while 0 and null are false, and non-text values
// written in text form.
TEST(QuestionsFrom, KeepsOnlyQuestionsWhoseQuoteStandsInThePosts) {
  const GroundCase cases[] = {
      {"a quote wrapped in brackets",
       R"({"q": "q", "a": true, "quote": "「処理能力は100立方メートル以上」"})",
       R"({"q": "q", "a": true, "why": "", "quote": "「処理能力は100立方メートル以上」"})"},
      {"brackets in the middle: the whole key fails and it is shorter than 20",
       R"({"q": "q", "a": true, "quote": "条文では「第一種製造者」と呼ぶ。"})", nullptr},
      {"brackets after the 20th key character: found by the prefix",
       R"({"q": "q", "a": true, "quote": "この届出は、事業を開始する日の二十日前までに「都道府県知事」へ出す。"})",
       R"({"q": "q", "a": true, "why": "", "quote": "この届出は、事業を開始する日の二十日前までに「都道府県知事」へ出す。"})"},
      {"asterisks of the posts left out",
       R"({"q": "q", "a": true, "quote": "都道府県知事の許可が必要"})",
       R"({"q": "q", "a": true, "why": "", "quote": "都道府県知事の許可が必要"})"},
      {"asterisks in the quote too",
       R"({"q": "q", "a": true, "quote": "**都道府県知事の許可**が必要"})",
       R"({"q": "q", "a": true, "why": "", "quote": "**都道府県知事の許可**が必要"})"},
      {"line breaks and full-width spaces differ",
       "{\"q\": \"q\", \"a\": true, \"quote\": \"処理能力は\\n100 立方\\u3000メートル\\t以上\"}",
       "{\"q\": \"q\", \"a\": true, \"why\": \"\", \"quote\": \"処理能力は\\n100 "
       "立方\\u3000メートル\\t以上\"}"},
      {"ellipses dropped from the key", R"({"q": "q", "a": true, "quote": "…処理能力は100立方…"})",
       R"({"q": "q", "a": true, "why": "", "quote": "…処理能力は100立方…"})"},
      {"a key of 7 characters, although found",
       R"({"q": "q", "a": true, "quote": "高圧ガスの製造"})", nullptr},
      {"a key of 8 characters", R"({"q": "q", "a": true, "quote": " 高圧ガスの製造に "})",
       R"({"q": "q", "a": true, "why": "", "quote": "高圧ガスの製造に"})"},
      {"the first 20 characters stand, the end was reworded",
       R"({"q": "q", "a": false, "why": " 違う ", "quote": "高圧ガスの製造には都道府県知事の許可が必要。ただし例外もある"})",
       R"({"q": "q", "a": false, "why": "違う", "quote": "高圧ガスの製造には都道府県知事の許可が必要。ただし例外もある"})"},
      {"words not in the posts", R"({"q": "q", "a": true, "quote": "市町村長への届出が必要"})",
       nullptr},
      {"no quote", R"({"q": "q", "a": true})", nullptr},
      {"a blank statement",
       R"({"q": " \u3000", "a": true, "quote": "処理能力は100立方メートル以上"})", nullptr},
      {"no a", R"({"q": "q", "quote": "処理能力は100立方メートル以上"})", nullptr},
      {"no q", R"({"a": true, "quote": "処理能力は100立方メートル以上"})", nullptr},
      {"not an object", R"("処理能力は100立方メートル以上")", nullptr},
      {"the word false as text is true",
       R"({"q": " q ", "a": "false", "quote": "処理能力は100立方メートル以上"})",
       R"({"q": "q", "a": true, "why": "", "quote": "処理能力は100立方メートル以上"})"},
      {"a of 0", R"({"q": "q", "a": 0, "quote": "処理能力は100立方メートル以上"})",
       R"({"q": "q", "a": false, "why": "", "quote": "処理能力は100立方メートル以上"})"},
      {"a of null", R"({"q": "q", "a": null, "quote": "処理能力は100立方メートル以上"})",
       R"({"q": "q", "a": false, "why": "", "quote": "処理能力は100立方メートル以上"})"},
      {"non-text values in their text form",
       R"({"q": 12, "a": [0], "why": 3, "quote": "処理能力は100立方メートル以上"})",
       R"({"q": "12", "a": true, "why": "3", "quote": "処理能力は100立方メートル以上"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each entry is wrapped as the single question of an answer, so a dropped entry leaves the
    // result empty.
    const auto result =
        questions_from(json::object{{"questions", json::array{J(c.entry)}}}, SOURCE);
    if (!c.expected) {
      EXPECT_FALSE(result) << compact(*result);
      continue;
    }
    ASSERT_TRUE(result);
    EXPECT_EQ(compact(*result), compact(json::object{{"questions", json::array{J(c.expected)}}}));
  }
}

// Texts are cut by characters: q to 300, why to 400, quote to 200. The long quote is still
// grounded by its first 20 characters, and since each character takes three UTF-8 bytes, 200
// characters are 600 bytes.
TEST(QuestionsFrom, CutsTextsAndKeepsEveryQuestionInOrder) {
  const auto long_quote = "高圧ガスの製造には都道府県知事の許可が必要" + repeat("長", 230);
  const auto answer =
      json::object{{"questions", json::array{json::object{{"q", repeat("問", 310)},
                                                          {"a", true},
                                                          {"why", repeat("理", 410)},
                                                          {"quote", long_quote}}}}};
  const auto cut = questions_from(answer, SOURCE)->at("questions").at(0);
  EXPECT_EQ(str(cut.at("q")), repeat("問", 300));
  EXPECT_EQ(str(cut.at("why")), repeat("理", 400));
  EXPECT_EQ(str(cut.at("quote")), long_quote.substr(0, 200 * 3));

  // Fourteen grounded questions all come back in their order, with a alternating between 0 and 1.
  json::array many;
  for (int i = 0; i < 14; ++i)
    many.push_back(json::object{
        {"q", std::to_string(i)}, {"a", i % 2}, {"quote", "処理能力は100立方メートル以上"}});
  const auto all = questions_from(json::object{{"questions", many}}, SOURCE);
  ASSERT_TRUE(all);
  ASSERT_EQ(all->at("questions").as_array().size(), 14u);
  EXPECT_EQ(str(all->at("questions").at(13).at("q")), "13");

  // A missing questions key, or one holding an object or a string, yields no result.
  for (const auto* odd : {R"({})", R"({"questions": {"q": "q"}})", R"({"questions": "q"})"}) {
    SCOPED_TRACE(odd);
    EXPECT_FALSE(questions_from(O(odd), SOURCE));
  }
}

}  // namespace
}  // namespace vantorel::ai
