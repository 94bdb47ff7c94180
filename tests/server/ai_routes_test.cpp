// The AI settings routes end to end: the real server with a fake `secret-tool` and `claude`
// first on its PATH and a fake vendor on loopback. GET /api/caps in every combination of demo,
// NOAI, stored key and installed tool; POST /api/ai/key with the key answers' edge cases.

#include "core/json.hpp"
#include "testkit/fake_http.hpp"
#include "testkit/fake_tools.hpp"
#include "testkit/testkit.hpp"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace {

namespace json = boost::json;
using testkit::FakeReply;

const std::string KEY = "sk-ant-api03-" + std::string(20, 'k');
const std::string OLD_KEY = "sk-ant-api03-" + std::string(24, 'o');
const std::string FORM = "API キーの形が違うようです（sk-ant- で始まる長い文字です）";
const std::string NOAI = "この版では AI の機能は使えません";
const FakeReply MODEL_OK{200, R"({"id": "claude-haiku-5-5", "type": "model"})"};

json::value J(std::string_view text) {
  return vantorel::core::parse_json(text);
}

std::string key_body(const json::value& key) {
  return vantorel::core::write_compact_json(json::object{{"key", key}});
}
std::string key_body(const std::string& key) {
  return key_body(json::value(key));
}

struct Mode {
  bool demo = false;
  bool noai = false;
  bool cli = true;
};

class AiRoutes : public ::testing::Test {
 protected:
  AiRoutes() { testkit::add_fake_secret_tool(tools); }

  void start(Mode mode = {}) { start(mode, tools); }
  void start(Mode mode, testkit::FakeTools& with) {
    if (mode.cli) with.add("claude", R"(echo '{"ok": true}')");
    std::map<std::string, std::string> env = {{"PATH", with.path_variable()},
                                              {"ANTHROPIC_BASE_URL", vendor.base_url()}};
    if (mode.demo) env["KESTREN_DEMO"] = "1";
    if (mode.noai) env["KESTREN_NOAI"] = "1";
    // One back end per data home: the one before goes first.
    server.reset();
    server = std::make_unique<testkit::Server>(home.path(), env);
  }
  void store_key(const std::string& key) { testkit::write_text(tools.state() / "secret", key); }
  std::optional<std::string> stored_key() const {
    const auto file = tools.state() / "secret";
    if (!std::filesystem::exists(file)) return std::nullopt;
    return testkit::read_text(file);
  }
  json::value post_key(const std::string& body) {
    const auto r = server->post("/api/ai/key", body);
    EXPECT_EQ(r.status, 200);
    return r.json();
  }
  std::size_t key_store_calls(const std::string& verb) const {
    std::size_t n = 0;
    for (const auto& call : tools.calls("secret-tool"))
      if (call.argv.size() > 1 && call.argv[1] == verb) ++n;
    return n;
  }

  testkit::TempDir home;
  testkit::FakeTools tools;
  testkit::FakeHttp vendor;
  std::unique_ptr<testkit::Server> server;
};

TEST_F(AiRoutes, Caps_EveryCombination) {
  struct Case {
    const char* name;
    Mode mode;
    bool key;
    const char* answer;
  };
  const std::vector<Case> cases = {
      {"tool only", {}, false, R"({"ai": true, "aiSource": "cli", "demo": false, "byok": true})"},
      {"key and tool", {}, true, R"({"ai": true, "aiSource": "key", "demo": false, "byok": true})"},
      {"nothing",
       {.cli = false},
       false,
       R"({"ai": false, "aiSource": null, "demo": false, "byok": true})"},
      {"demo, tool only",
       {.demo = true},
       false,
       R"({"ai": false, "aiSource": null, "demo": true, "byok": true})"},
      {"demo with key",
       {.demo = true},
       true,
       R"({"ai": true, "aiSource": "key", "demo": true, "byok": true})"},
      {"noai with key and tool",
       {.demo = true, .noai = true},
       true,
       R"({"ai": false, "aiSource": null, "demo": true, "byok": false})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::FakeTools own;
    testkit::add_fake_secret_tool(own);
    if (c.key) testkit::write_text(own.state() / "secret", KEY);
    start(c.mode, own);
    const auto r = server->get("/api/caps");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, c.answer);  // field order too
  }
}

TEST_F(AiRoutes, Key_TrimmedCheckedThenStored) {
  vendor.script({MODEL_OK});
  start();
  const auto answer = post_key(key_body(" \n" + KEY + "\t\r\n"));
  EXPECT_EQ(answer,
            J(R"({"ok": true, "error": null, "code": null, "ai": true, "aiSource": "key"})"));
  EXPECT_EQ(stored_key(), KEY);
  const auto sent = vendor.requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].target, "/v1/models/claude-haiku-5-5");
  EXPECT_EQ(sent[0].header("x-api-key"), KEY);
  for (const auto& call : tools.calls("secret-tool"))
    for (const auto& arg : call.argv) EXPECT_EQ(arg.find(KEY), std::string::npos);
}

TEST_F(AiRoutes, Key_WrongFormNeverLeavesTheMachine) {
  start();
  store_key(OLD_KEY);
  const std::vector<std::string> bad = {
      "sk-ant-" + std::string(19, 'a'),      // one short
      "sk-ant-abcdefghij klmnopqrstuvwxyz",  // inner space
      "sk-ant-abcdefghij.klmnopqrstuvwxyz",  // a dot
      std::string(27, 'a'),                  // no prefix
  };
  for (const auto& key : bad) {
    SCOPED_TRACE(key);
    EXPECT_EQ(post_key(key_body(key)),
              J(R"({"ok": false, "error": ")" + FORM +
                R"(", "code": "malformed_key", "ai": true, "aiSource": "key"})"));
  }
  EXPECT_EQ(post_key(key_body(json::value(12345))).at("error"),
            json::value(FORM));  // not a text: its JSON form
  EXPECT_EQ(vendor.count(), 0u);
  EXPECT_EQ(key_store_calls("store") + key_store_calls("clear"), 0u);
  EXPECT_EQ(stored_key(), OLD_KEY);

  // Twenty characters after the prefix pass the form test and go to the vendor.
  vendor.script({MODEL_OK});
  EXPECT_EQ(post_key(key_body("sk-ant-" + std::string(20, 'a'))).at("ok"), json::value(true));
  EXPECT_EQ(vendor.count(), 1u);
}

TEST_F(AiRoutes, Key_RejectedKeyKeepsTheStoredOne) {
  struct Case {
    FakeReply reply;
    const char* error;
    const char* code;
  };
  const std::vector<Case> cases = {
      {{401,
        R"({"type": "error", "error": {"type": "authentication_error", "message": "invalid x-api-key"}})"},
       "このキーは使えませんでした。コピーし間違いがないか確かめてください",
       "key_refused"},
      {{403, "{}"}, "このキーには使う権限がありません", "key_not_allowed"},
      {{500, "{}"}, "確かめられませんでした（500）", "vendor_error"},
  };
  start();
  store_key(OLD_KEY);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    vendor.script({c.reply});
    EXPECT_EQ(post_key(key_body(KEY)),
              J(R"({"ok": false, "error": ")" + std::string(c.error) + R"(", "code": ")" + c.code +
                R"(", "ai": true, "aiSource": "key"})"));
    EXPECT_EQ(stored_key(), OLD_KEY);
  }
  EXPECT_EQ(key_store_calls("store"), 0u);
}

TEST_F(AiRoutes, Key_EmptyRemovesTheItem) {
  start();
  store_key(OLD_KEY);
  for (const char* body : {R"({"key": "  "})", R"({"key": null})", "{}", ""}) {
    SCOPED_TRACE(body);
    EXPECT_EQ(post_key(body),
              J(R"({"ok": true, "error": null, "code": null, "ai": true, "aiSource": "cli"})"));
    EXPECT_EQ(stored_key(), std::nullopt);
  }
  EXPECT_EQ(vendor.count(), 0u);
}

TEST_F(AiRoutes, Key_NoaiTouchesNothing) {
  start({.noai = true});
  store_key(OLD_KEY);
  vendor.script({MODEL_OK});
  for (const std::string& key : {KEY, std::string(""), std::string("junk")}) {
    SCOPED_TRACE(key);
    EXPECT_EQ(post_key(key_body(key)), J(R"({"ok": false, "error": ")" + NOAI +
                                         R"(", "code": "ai_off", "ai": false, "aiSource": null})"));
  }
  EXPECT_EQ(stored_key(), OLD_KEY);
  EXPECT_TRUE(tools.calls("secret-tool").empty());
  EXPECT_EQ(vendor.count(), 0u);
}

TEST_F(AiRoutes, Key_FailedStoreAndNoVendor) {
  start({.demo = true});
  testkit::write_text(tools.state() / "store-error",
                      "  Cannot create an item in a locked collection\n");
  vendor.script({MODEL_OK});
  EXPECT_EQ(
      post_key(key_body(KEY)),
      J(R"({"ok": false, "error": "キーチェーンに保存できませんでした: Cannot create an item in a locked collection", "code": "keychain", "ai": false, "aiSource": null})"));

  vendor.script({FakeReply{.hang_up = true}});
  const auto unreached = post_key(key_body(KEY));
  EXPECT_EQ(unreached.at("error"), json::value("インターネットにつながっていないようです"));
  EXPECT_EQ(unreached.at("code"), json::value("offline"));
  EXPECT_EQ(vendor.count(), 1u + 2u);  // the check is tried twice
}

TEST_F(AiRoutes, Key_BodyThatIsNotAnObjectGetsNoAnswer) {
  start();
  for (const char* body : {"[1]", "\"sk-ant\"", "{"}) {
    SCOPED_TRACE(body);
    EXPECT_FALSE(server->post("/api/ai/key", body).answered);
  }
  EXPECT_EQ(server->get("/api/caps").status, 200);  // and the server serves on
}

}  // namespace
