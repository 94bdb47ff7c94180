/*
 * Checks chat splitting: split_chat refuses blank or over-long pasted text, asks the model with a
 * prompt naming the other party, and hands the answer to split_turns, which cuts the text where
 * each utterance's start is found and returns role-tagged turns or the NO_CUTS error. ScriptedAsk
 * fakes record calls, so the tests can tell whether the model was asked and with what prompt.
 */
#include "ai/split_chat.hpp"

#include "feature_kit.hpp"

#include <gtest/gtest.h>

namespace vantorel::ai {
namespace {

using kit::compact;
using kit::J;
using kit::O;
using kit::ScriptedAsk;

// Returned when no usable cut comes out of the answer: no start found, only blank starts, or no
// utterances list.
const std::string NO_CUTS =
    R"({"error": "AI の答えから区切りを読み取れませんでした。もう一度試してください", "code": "unusable_answer"})";

// Only the single recorded call is checked, against the stored prompt and the sonnet model name.
TEST(SplitChat, GoldenPrompt) {
  const auto input = kit::golden_input("split_chat");
  auto model = ScriptedAsk::answering(R"({"utterances": []})");
  split_chat(input.at("text"), input.at("other"), model.ask());
  kit::expect_one_golden_call("split_chat", model, std::string("sonnet"));
}

// Roles are matched exactly against me, other and label; label pieces are dropped and neighbouring
// pieces of one role join with a line feed. Text before the first cut becomes a me turn, merged
// with a following me piece and dropped when blank. Starts are matched ignoring white space and
// searched only past the previous cut, so a repeated start finds its next occurrence and a start
// not found there is skipped, its text left in the piece before. Pieces are trimmed, which is why
// the space before 42 disappears.
TEST(SplitChat, TurnsFromScriptedAnswers) {
  struct Case {
    const char* name;
    std::string text;
    std::string answer;
    std::string expected;
  };
  const Case cases[] = {
      {"one turn each", "質問です。\n答えです。",
       R"({"utterances": [{"role": "me", "start": "質問です"}, {"role": "other", "start": "答えです"}]})",
       R"({"turns": [{"role": "me", "text": "質問です。"}, {"role": "other", "text": "答えです。"}]})"},
      {"text before the first start is the user's, joined to a first me turn",
       "前置き\n本題の質問\n答え",
       R"({"utterances": [{"role": "me", "start": "本題の質問"}, {"role": "other", "start": "答え"}]})",
       R"({"turns": [{"role": "me", "text": "前置き\n本題の質問"}, {"role": "other", "text": "答え"}]})"},
      {"a label is dropped and the other turns around it join", "Q1\nA1 前半\nShow drafts\nA1 後半",
       R"({"utterances": [{"role": "me", "start": "Q1"}, {"role": "other", "start": "A1 前半"},
           {"role": "label", "start": "Show drafts"}, {"role": "other", "start": "A1 後半"}]})",
       R"({"turns": [{"role": "me", "text": "Q1"}, {"role": "other", "text": "A1 前半\nA1 後半"}]})"},
      {"question and answer on one line, starts copied with other white space",
       "これで合っていますか？その画面で合っています。",
       R"({"utterances": [{"role": "me", "start": "これで 合って"}, {"role": "other", "start": "その画面で\n合って"}]})",
       R"({"turns": [{"role": "me", "text": "これで合っていますか？"}, {"role": "other", "text": "その画面で合っています。"}]})"},
      {"a role in other letter case is skipped", "Q1\nA1",
       R"({"utterances": [{"role": "me", "start": "Q1"}, {"role": "Me", "start": "A1"}]})",
       R"({"turns": [{"role": "me", "text": "Q1\nA1"}]})"},
      {"entries that are not objects or lack a role are skipped", "Q1\nA1",
       R"({"utterances": ["Q1", 3, null, {"start": "A1"}, {"role": null, "start": "A1"},
           {"role": "me", "start": "Q1"}, {"role": "other", "start": "A1"}]})",
       R"({"turns": [{"role": "me", "text": "Q1"}, {"role": "other", "text": "A1"}]})"},
      {"a start with one different character is skipped", "Q1\nA1",
       R"({"utterances": [{"role": "me", "start": "Q1"}, {"role": "other", "start": "B1"}]})",
       R"({"turns": [{"role": "me", "text": "Q1\nA1"}]})"},
      {"the same start twice is found at its next occurrence", "はい\n説明\nはい\n続き",
       R"({"utterances": [{"role": "me", "start": "はい"}, {"role": "other", "start": "説明"},
           {"role": "me", "start": "はい"}, {"role": "other", "start": "続き"}]})",
       R"({"turns": [{"role": "me", "text": "はい"}, {"role": "other", "text": "説明"},
           {"role": "me", "text": "はい"}, {"role": "other", "text": "続き"}]})"},
      {"the same start twice without a later occurrence is skipped", "はい\n説明",
       R"({"utterances": [{"role": "me", "start": "はい"}, {"role": "other", "start": "はい"}]})",
       R"({"turns": [{"role": "me", "text": "はい\n説明"}]})"},
      {"a start found only before the previous cut is lost", "A\nB\nC",
       R"({"utterances": [{"role": "me", "start": "A"}, {"role": "other", "start": "C"}, {"role": "me", "start": "B"}]})",
       R"({"turns": [{"role": "me", "text": "A\nB"}, {"role": "other", "text": "C"}]})"},
      {"every piece a label: no turns, no error", "You said\nShow drafts",
       R"({"utterances": [{"role": "label", "start": "You said"}, {"role": "label", "start": "Show drafts"}]})",
       R"({"turns": []})"},
      {"blank text before the first start makes no turn", "  \n\u3000Q",
       R"({"utterances": [{"role": "other", "start": "Q"}]})",
       R"({"turns": [{"role": "other", "text": "Q"}]})"},
      {"a number as start is searched as its text", "答えは 42 です",
       R"({"utterances": [{"role": "other", "start": 42}]})",
       R"({"turns": [{"role": "me", "text": "答えは"}, {"role": "other", "text": "42 です"}]})"},
      {"no start found", "Q1\nA1", R"({"utterances": [{"role": "me", "start": "zzz"}]})", NO_CUTS},
      {"a blank start is never found", "Q1\nA1",
       R"({"utterances": [{"role": "me", "start": " \n"}, {"role": "me"}]})", NO_CUTS},
      {"no utterances", "Q1", R"({"turns": []})", NO_CUTS},
      {"utterances not a list", "Q1", R"({"utterances": {"role": "me", "start": "Q1"}})", NO_CUTS},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(compact(split_turns(c.text, O(c.answer))), compact(J(c.expected)));
  }
}

// Length is counted in characters after CR LF becomes one line feed, so one character short of
// CHAT_MAX plus CR LF makes exactly CHAT_MAX and passes, while an added lone CR makes one more and
// fails.
TEST(SplitChat, RefusesBlankAndOverLongTextWithoutAsking) {
  const std::string blank = R"({"error": "貼り付けた文章が空です", "code": "empty_input"})";
  const std::string too_long =
      R"({"error": "長すぎます（12万字まで）。いくつかに分けて貼り付けてください", "code": "too_long"})";
  std::string longest;
  // Each あ takes three UTF-8 bytes, so substr(3) below removes exactly one character.
  for (std::size_t i = 0; i < CHAT_MAX; ++i) longest += "あ";
  struct Case {
    const char* name;
    json::value text;
    std::string expected;  // "" for "the model was asked"
  };
  const Case cases[] = {
      {"white space and line breaks", json::value(" \r\n\t\u3000\n"), blank},
      {"null", json::value(nullptr), blank},
      {"120000 characters", json::value(longest), ""},
      {"120001 characters", json::value(longest + "x"), too_long},
      {"CR LF counts as one character", json::value(longest.substr(3) + "\r\n"), ""},
      {"a lone CR counts", json::value(longest.substr(3) + "\r\r\n"), too_long},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto model = ScriptedAsk::answering(R"({"utterances": [{"role": "me", "start": "あ"}]})");
    const auto result = split_chat(c.text, "AI", model.ask());
    // The model is asked only when the text passes both the blank and the length checks.
    EXPECT_EQ(model.calls.size(), c.expected.empty() ? 1u : 0u);
    if (!c.expected.empty()) {
      EXPECT_EQ(compact(result), compact(J(c.expected)));
    }
  }
}

// An empty or null other party shows as AI and a number in its text form. The text enters the
// prompt untrimmed, with CR LF turned into a line feed but a lone CR kept; the single me turn is
// then trimmed to Q and A.
TEST(SplitChat, PromptTakesNormalisedUntrimmedTextAndNamesTheOtherParty) {
  struct Case {
    const char* name;
    json::value other;
    std::string shown;
  };
  const Case cases[] = {
      {"a name", json::value("Gemini"), "Gemini"},
      {"empty", json::value(""), "AI"},
      {"null", json::value(nullptr), "AI"},
      {"a number", json::value(7), "7"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto model = ScriptedAsk::answering(R"({"utterances": [{"role": "me", "start": "Q"}]})");
    const auto result = split_chat(json::value("  Q\r\nA\r "), c.other, model.ask());
    ASSERT_EQ(model.calls.size(), 1u);
    const auto& prompt = model.calls[0].first;
    EXPECT_NE(prompt.find("人が AI（" + c.shown + "）と"), std::string::npos);
    EXPECT_NE(prompt.find("「" + c.shown + " の回答」"), std::string::npos);
    EXPECT_NE(prompt.find("<<<\n  Q\nA\r \n>>>\n"), std::string::npos);
    EXPECT_EQ(compact(result), R"({"turns": [{"role": "me", "text": "Q\nA"}]})");
  }
}

// A gateway failure's message and code become the error object.
TEST(SplitChat, GatewayMessageBecomesTheError) {
  auto model = ScriptedAsk::failing(core::FailureCode::ai_off, "この版では AI の機能は使えません");
  EXPECT_EQ(compact(split_chat("Q", "AI", model.ask())),
            R"({"error": "この版では AI の機能は使えません", "code": "ai_off"})");
}

}  // namespace
}  // namespace vantorel::ai
