// The organising routes end to end: the real server with a fake `claude` and `secret-tool` (no
// key stored) first on its PATH. The fake `claude` records its arguments and prints whatever
// $FAKE_STATE/answer holds, text around the JSON included.

#include "core/json.hpp"
#include "testkit/fake_tools.hpp"
#include "testkit/testkit.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

namespace json = boost::json;

// Parses through the project's own parse_json, so expected and actual answers compare as JSON
// values rather than as text.
json::value J(std::string_view text) {
  return vantorel::core::parse_json(text);
}

// World w1 at rev 3: root with branches a (children a1 and a2) and b, a link a1–b, and extra
// fields such as positions, extra and posts that the routes must carry or read.
const std::string WORLD = R"({
 "name": "e2e",
 "nodes": {
  "root": {"id": "root", "parent": null, "title": "はじまり", "x": 0, "y": 0},
  "a": {"id": "a", "parent": "root", "title": "仕事", "extra": {"kept": true}},
  "a1": {"id": "a1", "parent": "a", "title": "会議", "posts": [{"text": "議事録の置き場"}]},
  "a2": {"id": "a2", "parent": "a", "title": "資料"},
  "b": {"id": "b", "parent": "root", "title": "趣味"}
 },
 "links": [{"a": "a1", "b": "b"}],
 "rev": 3
})";

class OrganisingRoutes : public ::testing::Test {
 protected:
  OrganisingRoutes() {
    testkit::add_fake_secret_tool(tools);
    // The fake model only prints the answer file, so every ask writes that file before posting.
    tools.add("claude", R"(cat "$FAKE_STATE/answer")");
    // Written before the server starts, so the world is there from the first request.
    testkit::write_text(home / "worlds" / "w1.json", WORLD);
    // One back end per data home: the one before goes first.
    server.reset();
    // PATH holds only the fakes' directory, so the server runs the fake claude and secret-tool.
    server = std::make_unique<testkit::Server>(
        home.path(), std::map<std::string, std::string>{{"PATH", tools.path_variable()}});
  }

  // Posts to the world w1 with the model scripted to print `answer`; gives the answer's JSON.
  json::value ask(const std::string& target, const std::string& body, const std::string& answer) {
    testkit::write_text(tools.state() / "answer", answer);
    const auto r =
        server->post(target, body, {{"X-World", "w1"}, {"Content-Type", "application/json"}});
    // Refusals also come back as 200 JSON; failures are told apart by their error and code fields.
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.header("Content-Type"), "application/json; charset=utf-8");
    return r.json();
  }
  // The arguments of the last `claude` run after the program's own path.
  std::vector<std::string> last_claude_args() const {
    const auto calls = tools.calls("claude");
    if (calls.empty()) return {};
    // Drops argv[0], the fake's own path.
    return {calls.back().argv.begin() + 1, calls.back().argv.end()};
  }

  testkit::TempDir home;
  testkit::FakeTools tools;
  // Held by pointer so it can be reset before a new one is built.
  std::unique_ptr<testkit::Server> server;
};

TEST_F(OrganisingRoutes, SplitAsksSonnetWithThePromptAsThirdArgument) {
  const auto answer =
      ask("/api/split", R"({"text": "前置き\r\nQ1 の質問\r\nYou said\r\nA1 の答え"})",
          "はい、どうぞ。\n```json\n{\"utterances\": [{\"role\": \"me\", \"start\": \"Q1 の質問\"},"
          " {\"role\": \"label\", \"start\": \"You said\"}, {\"role\": \"other\", \"start\": "
          "\"A1の答え\"}]}\n```");
  // The reply's text around the fenced JSON is ignored. Text before the first start ("前置き") joins
  // the first turn, CRLF becomes LF, and the label turn is dropped. The model's "A1の答え" without
  // its space still finds the pasted "A1 の答え", and the turn keeps the pasted wording.
  EXPECT_EQ(
      answer,
      J(R"({"turns": [{"role": "me", "text": "前置き\nQ1 の質問"}, {"role": "other", "text": "A1 の答え"}]})"));
  const auto args = last_claude_args();
  // Split runs claude as -p, the prompt, --model, sonnet.
  ASSERT_EQ(args.size(), 4u);
  EXPECT_EQ(args[0], "-p");
  EXPECT_TRUE(args[1].starts_with("あなたは会話の記録を整理する係です。下は、人が AI（AI）と"));
  EXPECT_TRUE(args[1].ends_with("<<<\n前置き\nQ1 の質問\nYou said\nA1 の答え\n>>>\n"));
  EXPECT_EQ(args[2], "--model");
  EXPECT_EQ(args[3], "sonnet");
}

TEST_F(OrganisingRoutes, RouteValidatesThePlanAgainstTheRequestedWorld) {
  const auto answer =
      ask("/api/route", R"({"text": " 議事録を共有した。\n釣り竿を買う。 ", "hint": "仕事"})",
          R"({"items": [{"start": "", "mode": "append", "target": "a1", "note": "会議の続き"},
                              {"start": "釣り竿を", "mode": "append", "target": "root", "parent": "b", "near": "a1"}]})");
  // An empty start takes the text from its beginning, trimmed of the outer spaces. The second item
  // names target root but gives parent b, and it comes back as a new topic titled by its own text,
  // with near a1 turned to null.
  EXPECT_EQ(answer, J(R"({"items": [
      {"text": "議事録を共有した。", "note": "会議の続き", "mode": "append", "target": "a1"},
      {"text": "釣り竿を買う。", "note": "", "mode": "new", "parent": "b", "title": "釣り竿を買う。", "near": null}]})"));
  const auto args = last_claude_args();
  ASSERT_EQ(args.size(), 4u);
  // Each topic is listed in the prompt with its id, its path and its first post.
  EXPECT_NE(args[1].find("\na1 ｜ 仕事 › 会議 ｜ 議事録の置き場\n"), std::string::npos);
  // The hint and today's date are written into the prompt; "20" checks only the date's first
  // digits.
  EXPECT_NE(args[1].find("空なら指定なし）: 仕事\n今日の日付: 20"), std::string::npos);
  EXPECT_EQ(args[3], "sonnet");
}

TEST_F(OrganisingRoutes, SuggestAndArrangeUseTheDefaultModel) {
  auto answer = ask(
      "/api/suggest", R"({"id": "a1"})",
      R"({"suggestions": [{"id": "b", "reason": "リンク済み"}, {"id": "a2", "reason": "同じ仕事"}]})");
  // The prompt offered only a2, and b is dropped from the answer.
  EXPECT_EQ(answer, J(R"({"suggestions": [{"id": "a2", "reason": "同じ仕事"}]})"));
  auto args = last_claude_args();
  // Only -p and the prompt: no --model, so the CLI's default model is used.
  ASSERT_EQ(args.size(), 2u);
  EXPECT_TRUE(args[1].ends_with("メモの一覧（id ／ 置き場所 › 題名）:\n- a2 ／ 仕事 › 資料\n"));

  answer = ask("/api/arrange", R"({"parent": "a"})",
               R"({"groups": [{"name": "先", "ids": ["a2", "zz"]}]})");
  // The unknown id zz is dropped, a1, which no group named, goes into the "その他" group, and a
  // missing reason becomes "".
  EXPECT_EQ(
      answer,
      J(R"({"groups": [{"name": "先", "ids": ["a2"]}, {"name": "その他", "ids": ["a1"]}], "reason": ""})"));
  args = last_claude_args();
  ASSERT_EQ(args.size(), 2u);
  EXPECT_NE(args[1].find("「仕事」の中"), std::string::npos);
  EXPECT_EQ(tools.calls("claude").size(), 2u);
}

TEST_F(OrganisingRoutes, RefusalsAndFailuresAreErrorResultsAndTheWorldIsUntouched) {
  const auto before = testkit::read_text(home / "worlds" / "w1.json");
  struct Case {
    const char* target;
    std::string body;
    std::string error;
    const char* code;
  };
  // Empty or whitespace-only text (full-width space included), a missing or childless topic, and
  // an empty body are refused before the model is run.
  const Case cases[] = {
      {"/api/split", "{}", "貼り付けた文章が空です", "empty_input"},
      {"/api/split", R"({"text": " \r\n\u3000"})", "貼り付けた文章が空です", "empty_input"},
      {"/api/route", R"({"text": null})", "メモが空です", "empty_input"},
      {"/api/suggest", "{}", "トピックが見つかりません", "missing_topic"},
      {"/api/arrange", R"({"parent": "a2"})", "並べ替えるには、中にメモが2つ以上必要です",
       "too_little"},
      {"/api/arrange", "", "トピックが見つかりません", "missing_topic"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.target) + " " + c.body);
    EXPECT_EQ(ask(c.target, c.body, "{}"),
              json::value(json::object{{"error", c.error}, {"code", c.code}}));
  }
  EXPECT_TRUE(tools.calls("claude").empty());

  // A reply with no JSON becomes unreadable_answer quoting the reply.
  EXPECT_EQ(
      ask("/api/suggest", R"({"id": "a"})", "考え中です"),
      J(R"({"error": "AI の答えを読み取れませんでした: 考え中です", "code": "unreadable_answer"})"));
  // A JSON array instead of an object closes the connection unanswered.
  EXPECT_FALSE(server->post("/api/split", "[\"text\"]").answered);
  EXPECT_EQ(testkit::read_text(home / "worlds" / "w1.json"), before);
}

}  // namespace
