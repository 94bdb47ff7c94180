// Summaries, topic maps, the quiz and the pyramid tools end to end: the real server with a fake
// `claude` and `secret-tool` first on its PATH. Without a stored key the fake `claude` records
// its arguments and prints $FAKE_STATE/answer; with a key the requests go to a scripted
// loopback stand-in for the vendor's Messages API.

#include "core/json.hpp"
#include "testkit/fake_http.hpp"
#include "testkit/fake_tools.hpp"
#include "testkit/testkit.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace json = boost::json;

json::value J(std::string_view text) {
  return vantorel::core::parse_json(text);
}

const std::string WORLD = R"({
 "name": "e2e",
 "nodes": {
  "root": {"id": "root", "parent": null, "title": "はじまり"},
  "chat": {"id": "chat", "parent": "root", "title": "試験メモ\n二行目", "posts": [
   {"by": "me", "text": "高圧ガスの製造には都道府県知事の許可が必要。処理能力は100立方メートル以上。", "star": true},
   {"by": "AI", "text": "第二種製造者は届出でよい。届出は事業開始の20日前までに出す。保安検査は1年に1回受ける。"},
   {"img": "images/a.png"}]},
  "plan": {"id": "plan", "parent": "root", "title": "旅行の計画/案", "posts": [{"by": "me", "text": "宿は駅の近く"}]},
  "r1": {"id": "r1", "parent": "plan", "title": "理由1", "summary": {"text": "近い"}},
  "r2": {"id": "r2", "parent": "plan", "title": "理由2", "x": 1}
 },
 "links": [],
 "rev": 7
})";

class PostsAndPyramidRoutes : public ::testing::Test {
 protected:
  PostsAndPyramidRoutes() {
    testkit::add_fake_secret_tool(tools);
    tools.add("claude", R"(cat "$FAKE_STATE/answer")");
    testkit::write_text(home / "worlds" / "w1.json", WORLD);
  }
  void start() {
    // One back end per data home: the one before goes first.
    server.reset();
    server = std::make_unique<testkit::Server>(
        home.path(), std::map<std::string, std::string>{{"PATH", tools.path_variable()},
                                                        {"ANTHROPIC_BASE_URL", vendor.base_url()}});
  }

  // Posts to world w1 with the model scripted to print `answer`; gives the answer's JSON.
  json::value ask(const std::string& target, const std::string& body, const std::string& answer) {
    testkit::write_text(tools.state() / "answer", answer);
    const auto r =
        server->post(target, body, {{"X-World", "w1"}, {"Content-Type", "application/json"}});
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.header("Content-Type"), "application/json; charset=utf-8");
    return r.answered ? r.json() : json::value();
  }
  // The arguments of the last `claude` run after the program's own path.
  std::vector<std::string> last_claude_args() const {
    const auto calls = tools.calls("claude");
    if (calls.empty()) return {};
    return {calls.back().argv.begin() + 1, calls.back().argv.end()};
  }
  void expect_sonnet_prompt(std::string_view starts, std::string_view ends) {
    const auto args = last_claude_args();
    ASSERT_EQ(args.size(), 4u);
    EXPECT_EQ(args[0], "-p");
    EXPECT_TRUE(args[1].starts_with(starts)) << args[1];
    EXPECT_TRUE(args[1].ends_with(ends)) << args[1];
    EXPECT_EQ(args[2], "--model");
    EXPECT_EQ(args[3], "sonnet");
  }

  testkit::TempDir home;
  testkit::FakeTools tools;
  testkit::FakeHttp vendor;
  std::unique_ptr<testkit::Server> server;
};

TEST_F(PostsAndPyramidRoutes, SummaryTopicMapAndQuizThroughTheClaudeTool) {
  start();
  const std::string numbered =
      "[1] 自分: 高圧ガスの製造には都道府県知事の許可が必要。処理能力は100立方メートル以上。\n"
      "[2] AI: "
      "第二種製造者は届出でよい。届出は事業開始の20日前までに出す。保安検査は1年に1回受ける。\n[3] "
      "相手: [画像]\n";

  EXPECT_EQ(ask("/api/summary", R"({"id": "chat"})",
                "要約です:\n{\"summary\": \"  ・許可が必要\\n・届出は20日前 \"}\n"),
            J(R"({"summary": "・許可が必要\n・届出は20日前"})"));
  expect_sonnet_prompt("次は、メモ「試験メモ\n二行目」の本文", "本文:\n" + numbered);

  EXPECT_EQ(
      ask("/api/topicize", R"({"id": "chat"})",
          R"({"themes": [{"title": "許可と届出", "ranges": [[1, 2]]}], "links": [[0, 1], [0, 2]]})"),
      J(R"({"themes": [{"title": "許可と届出", "idx": [0, 1], "subs": []},
                             {"title": "その他", "idx": [2], "subs": []}], "links": [[0, 1]]})"));
  expect_sonnet_prompt("次は、メモ「試験メモ\n二行目」の本文（会話やメモの書き込み。[番号] 付き",
                       numbered);

  const auto quiz = ask("/api/quiz", R"({"id": "chat", "avoid": ["前の問題"]})", R"({"questions": [
      {"q": "製造には知事の許可が要る。", "a": true, "why": "本文のとおり。", "quote": "「都道府県知事の許可が必要」"},
      {"q": "届出は10日前まで。", "a": false, "why": "20日前。", "quote": "届出は事業開始の20日前までに出す"},
      {"q": "根拠なし。", "a": true, "quote": "本文のどこにもない文章を写した"}]})");
  EXPECT_EQ(quiz, J(R"({"questions": [
      {"q": "製造には知事の許可が要る。", "a": true, "why": "本文のとおり。", "quote": "「都道府県知事の許可が必要」"},
      {"q": "届出は10日前まで。", "a": false, "why": "20日前。", "quote": "届出は事業開始の20日前までに出す"}]})"));
  expect_sonnet_prompt(
      "次は、メモ「試験メモ」の本文です",
      "- 次の問題とは別のことを問う（同じ問題を出さない）:\n  ・前の問題\n"
      "出力は次の JSON だけ。説明文やコードブロックの記号は付けない。\n"
      "{\"questions\": [{\"q\": \"…である。\", \"a\": true, \"why\": \"…\", \"quote\": \"…\"}]}\n\n"
      "本文:\n高圧ガスの製造には都道府県知事の許可が必要。処理能力は100立方メートル以上。\n\n---"
      "\n\n"
      "第二種製造者は届出でよい。届出は事業開始の20日前までに出す。保安検査は1年に1回受ける。\n");
}

TEST_F(PostsAndPyramidRoutes, PyramidToolsAndTheSavedReport) {
  start();
  const std::string outline =
      "地図:\n- 旅行の計画/案 [id=plan] … 本文: 宿は駅の近く\n"
      "  - 理由1 [id=r1] … 要約: 近い\n  - 理由2 [id=r2]\n";

  EXPECT_EQ(ask("/api/conclude", R"({"id": "plan"})",
                R"({"conclusion": "駅の近くに泊まる。", "points": ["近い", "", "安い"]})"),
            J(R"({"conclusion": "駅の近くに泊まる。", "points": ["近い", "安い"]})"));
  expect_sonnet_prompt("次は、メモの地図の一部です。一番上の「旅行の計画/案」の下に", outline);

  EXPECT_EQ(
      ask("/api/check", R"({"id": "root"})",
          R"({"overall": "まずまず", "findings": [{"type": "重なり", "ids": ["r1", "nope", "r2"], "message": "m", "suggest": "s"}]})"),
      J(R"({"overall": "まずまず", "findings": [{"type": "重なり", "ids": ["r1", "r2"], "message": "m", "suggest": "s"}]})"));
  expect_sonnet_prompt("次は、メモの地図の一部です。一番上の「トップ」を頂点に",
                       "  - 理由2 [id=r2]\n");

  EXPECT_EQ(
      ask("/api/digest", R"({"id": "plan"})", R"({"conclusion": " まとめ ", "points": ["p"]})"),
      J(R"({"conclusion": "まとめ", "points": ["p"]})"));
  expect_sonnet_prompt(
      "次は、メモ「旅行の計画/案」の中身です。",
      "本文:\n[1] 自分: 宿は駅の近く\n\n下の階層:\n" + outline.substr(outline.find('\n') + 1));

  const auto report = ask("/api/report", R"({"id": "plan"})",
                          R"({"markdown": "\n# 旅行の計画/案\n\n## 結論\n近い。\n"})");
  ASSERT_TRUE(report.is_object());
  EXPECT_EQ(report.at("markdown"), "# 旅行の計画/案\n\n## 結論\n近い。");
  const fs::path saved = std::string(report.at("path").as_string());
  EXPECT_EQ(saved.parent_path(), home / "書き出し" / "報告書");
  EXPECT_TRUE(std::regex_match(saved.filename().string(),
                               std::regex("旅行の計画 案_\\d{4}-\\d{2}-\\d{2}_\\d{4}\\.md")))
      << saved;
  EXPECT_EQ(testkit::read_text(saved), "# 旅行の計画/案\n\n## 結論\n近い。");
  expect_sonnet_prompt("次は、メモの地図の一部です。一番上の「旅行の計画/案」を頂点に", outline);

  EXPECT_EQ(testkit::read_text(home / "worlds" / "w1.json"), WORLD);  // no operation saves
}

TEST_F(PostsAndPyramidRoutes, RefusalsAndFailuresAreErrorResults) {
  start();
  struct Case {
    const char* target;
    const char* body;
    const char* error;
    const char* code;
  };
  const Case refusals[] = {
      {"/api/summary", R"({"id": "r2"})", "要約する本文がありません", "too_little"},
      {"/api/summary", R"({})", "要約する本文がありません", "too_little"},
      {"/api/topicize", R"({"id": "plan"})", "話題に分けるには、本文が2つ以上必要です",
       "too_little"},
      {"/api/quiz", R"({"id": "plan", "avoid": "not a list"})", "本文が短すぎて、問題を作れません",
       "too_little"},
      {"/api/quiz", R"({"id": null})", "問題を作る本文がありません", "too_little"},
      {"/api/conclude", R"({"id": "r1"})", "下の階層にトピックがありません", "too_little"},
      {"/api/check", R"({"id": 5})", "トピックが見つかりません", "missing_topic"},
      {"/api/report", R"({"id": "nope"})", "トピックが見つかりません", "missing_topic"},
      {"/api/digest", R"({"id": "r2"})", "まとめる中身がありません（本文も下の階層も空です）",
       "too_little"},
  };
  for (const auto& c : refusals) {
    SCOPED_TRACE(std::string(c.target) + " " + c.body);
    EXPECT_EQ(ask(c.target, c.body, "{}"), json::value({{"error", c.error}, {"code", c.code}}));
  }
  EXPECT_TRUE(tools.calls("claude").empty());

  EXPECT_EQ(ask("/api/report", R"({"id": "plan"})", R"({"markdown": " \u3000 "})"),
            J(R"({"error": "報告書を作れませんでした", "code": "unusable_answer"})"));
  EXPECT_FALSE(fs::exists(home / "書き出し"));
  EXPECT_EQ(
      ask("/api/check", R"({"id": "plan"})", "できません"),
      J(R"({"error": "AI の答えを読み取れませんでした: できません", "code": "unreadable_answer"})"));
  EXPECT_FALSE(server->post("/api/quiz", R"(["chat"])", {{"X-World", "w1"}}).answered);
  EXPECT_EQ(server->post("/api/summary", R"({"id": "chat"})", {{"X-World", "w1"}}).status,
            200);  // still serving
}

TEST_F(PostsAndPyramidRoutes, TheStoredKeySendsTheQuizToTheMessagesApi) {
  testkit::write_text(tools.state() / "secret", "sk-ant-e2e-key-0123456789abcdef");
  const auto model_text = vantorel::core::write_compact_json(J(R"({"questions": [
      {"q": "処理能力は100立方メートル以上。", "a": 1, "quote": "処理能力は 100立方メートル以上"}]})"));
  vendor.script({{200, vantorel::core::write_compact_json(json::object{
                           {"id", "msg_1"},
                           {"type", "message"},
                           {"stop_reason", "end_turn"},
                           {"content",
                            json::array{json::object{{"type", "text"}, {"text", model_text}}}}})}});
  start();
  EXPECT_EQ(
      ask("/api/quiz", R"({"id": "chat"})", "{}"),
      J(R"({"questions": [{"q": "処理能力は100立方メートル以上。", "a": true, "why": "", "quote": "処理能力は 100立方メートル以上"}]})"));
  EXPECT_TRUE(tools.calls("claude").empty());
  ASSERT_EQ(vendor.count(), 1u);
  const auto sent = vendor.requests()[0];
  EXPECT_EQ(sent.header("x-api-key"), "sk-ant-e2e-key-0123456789abcdef");
  const auto body = J(sent.body);
  EXPECT_EQ(body.at("model"), "claude-sonnet-5-5");
  const std::string prompt(body.at("messages").at(0).at("content").as_string());
  EXPECT_TRUE(prompt.starts_with("次は、メモ「試験メモ」の本文です")) << prompt;
  EXPECT_NE(prompt.find("問題を 10 問作ってください。\n\n決まり:"), std::string::npos);
  EXPECT_NE(prompt.find("書く。\n\n出力は次の JSON だけ。"),
            std::string::npos);  // the empty avoid line
}

}  // namespace
