#include "ai/vendor_client.hpp"

#include "testkit/fake_http.hpp"
#include "testkit/testkit.hpp"

#include <gtest/gtest.h>

namespace vantorel::ai {
namespace {

using Kind = VendorFailure::Kind;
using std::chrono::milliseconds;
using testkit::FakeReply;

const std::string KEY = "sk-ant-test-0123456789abcdefghij";
const std::string REPLY = R"({"stop_reason": "end_turn", "content": []})";

json::object one_message() {
  return {{"model", "m"}, {"max_tokens", 16000}, {"messages", json::array{}}};
}

FakeReply error_reply(int status, const std::string& message,
                      std::vector<std::pair<std::string, std::string>> headers = {}) {
  return {status, R"({"type": "error", "error": {"type": "x", "message": ")" + message + R"("}})",
          std::move(headers)};
}

// A client of the fake vendor whose back-off waits are recorded instead of slept.
class Vendor : public ::testing::Test {
 protected:
  VendorClient client(VendorLimits limits = {}) {
    return VendorClient(
        server.base_url() + "/", platform::http_request,
        [this](milliseconds d) { waits.push_back(d); }, limits);
  }

  testkit::FakeHttp server;
  std::vector<milliseconds> waits;
};

TEST_F(Vendor, Messages_BetaAndPlainRequests) {
  server.script({{200, REPLY}});
  auto beta = client().messages(KEY, one_message(), MessagesKind::fallback_beta);
  auto plain = client().messages(KEY, one_message(), MessagesKind::plain);
  ASSERT_TRUE(beta.reply && plain.reply);
  EXPECT_EQ(beta.reply->at("stop_reason"), "end_turn");

  const auto sent = server.requests();
  ASSERT_EQ(sent.size(), 2u);
  for (const auto& r : sent) {
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.header("x-api-key"), KEY);
    EXPECT_EQ(r.header("anthropic-version"), "2023-06-01");
    EXPECT_EQ(r.header("content-type"), "application/json");
    EXPECT_FALSE(r.has_header("authorization"));
  }
  EXPECT_EQ(sent[0].target, "/v1/messages?beta=true");
  EXPECT_EQ(sent[0].header("anthropic-beta"), "server-side-fallback-2026-07-01");
  EXPECT_EQ(core::parse_json(sent[0].body),
            core::parse_json(
                R"({"model": "m", "max_tokens": 16000, "messages": [], "fallbacks": "default"})"));
  EXPECT_EQ(sent[1].target, "/v1/messages");
  EXPECT_FALSE(sent[1].has_header("anthropic-beta"));
  EXPECT_EQ(core::parse_json(sent[1].body), json::value(one_message()));
}

TEST_F(Vendor, RetriesTransientFailuresOnly) {
  struct Case {
    const char* name;
    std::vector<FakeReply> replies;
    std::size_t requests;
    bool ok;
  };
  const std::vector<Case> cases = {
      {"529 three times", {error_reply(529, "overloaded")}, 3, false},
      {"500 then success", {error_reply(500, "x"), {200, REPLY}}, 2, true},
      {"408 409 then success",
       {error_reply(408, "x"), error_reply(409, "x"), {200, REPLY}},
       3,
       true},
      {"429 then success", {error_reply(429, "slow down"), {200, REPLY}}, 2, true},
      {"hang-up then success", {FakeReply{.hang_up = true}, {200, REPLY}}, 2, true},
      {"400 not retried", {error_reply(400, "bad")}, 1, false},
      {"401 not retried", {error_reply(401, "bad key")}, 1, false},
      {"x-should-retry false", {error_reply(500, "x", {{"x-should-retry", "false"}})}, 1, false},
      {"x-should-retry true",
       {error_reply(400, "x", {{"x-should-retry", "true"}}), {200, REPLY}},
       2,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::FakeHttp fresh;
    fresh.script(c.replies);
    const VendorClient vendor(fresh.base_url(), platform::http_request, [](milliseconds) {});
    const auto r = vendor.messages(KEY, one_message(), MessagesKind::plain);
    EXPECT_EQ(fresh.count(), c.requests);
    EXPECT_EQ(r.reply.has_value(), c.ok);
  }
}

TEST_F(Vendor, BackOffHonoursRetryAfterElseDoubles) {
  server.script({error_reply(429, "x", {{"retry-after", "2"}}),
                 error_reply(429, "x", {{"retry-after-ms", "150"}}), error_reply(429, "x")});
  const auto r = client().messages(KEY, one_message(), MessagesKind::plain);
  ASSERT_TRUE(r.failure);
  EXPECT_EQ(r.failure->kind, Kind::rate_limit);
  EXPECT_EQ(waits, (std::vector<milliseconds>{milliseconds(2000), milliseconds(150)}));

  platform::HttpResponse plain;
  for (int attempt = 0; attempt < 6; ++attempt) {
    SCOPED_TRACE(attempt);
    const double full = std::min(500.0 * (1 << attempt), 8000.0);
    const auto d = retry_delay(attempt, plain).count();
    EXPECT_GE(d, full * 0.75 - 1);
    EXPECT_LE(d, full);
  }
  for (const char* unusable : {"0", "-1", "61", "soon"}) {
    SCOPED_TRACE(unusable);
    plain.headers = {{"retry-after", unusable}};
    EXPECT_LE(retry_delay(0, plain).count(), 500);
  }
}

TEST_F(Vendor, ModelCheck_OneRetryAndItsOwnPath) {
  server.script({error_reply(503, "down")});
  const auto failure = client().retrieve_model(KEY, "claude-haiku-5-5");
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->kind, Kind::status);
  EXPECT_EQ(failure->status, 503);
  const auto sent = server.requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].method, "GET");
  EXPECT_EQ(sent[0].target, "/v1/models/claude-haiku-5-5");
  EXPECT_EQ(sent[0].header("x-api-key"), KEY);

  server.script({{200, R"({"id": "claude-haiku-5-5", "type": "model"})"}});
  EXPECT_FALSE(client().retrieve_model(KEY, "claude-haiku-5-5"));
}

TEST_F(Vendor, FailuresArriveAsKindsWithoutTheKey) {
  struct Case {
    FakeReply reply;
    Kind kind;
    long status;
    std::string message;
  };
  const std::vector<Case> cases = {
      {error_reply(401, "invalid x-api-key"), Kind::authentication, 401, "invalid x-api-key"},
      {error_reply(403, "no access"), Kind::permission, 403, "no access"},
      {error_reply(429, "rate"), Kind::rate_limit, 429, "rate"},
      {error_reply(402, "pay"), Kind::status, 402, "pay"},
      {error_reply(400, "your key " + KEY + " is odd"), Kind::status, 400, "your key *** is odd"},
      {{404, "<html>not found</html>"}, Kind::status, 404, "<html>not found</html>"},
      {{200, "not json"}, Kind::other, 0, "answer is not a JSON object"},
      {{200, "[1, 2]"}, Kind::other, 0, "answer is not a JSON object"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    server.script({c.reply});
    const auto r = client().messages(KEY, one_message(), MessagesKind::plain);
    ASSERT_TRUE(r.failure);
    EXPECT_EQ(r.failure->kind, c.kind);
    EXPECT_EQ(r.failure->status, c.status);
    EXPECT_EQ(r.failure->message, c.message);
  }
}

TEST_F(Vendor, TimeOutAndNoConnection) {
  server.script({FakeReply{200, REPLY, {}, milliseconds(3000)}});
  const auto slow =
      client({.messages = milliseconds(200)}).messages(KEY, one_message(), MessagesKind::plain);
  ASSERT_TRUE(slow.failure);
  EXPECT_EQ(slow.failure->kind, Kind::timed_out);
  EXPECT_EQ(server.count(), 3u);  // time-outs are retried like the SDKs do

  const VendorClient nobody("http://127.0.0.1:" + std::to_string(testkit::free_port()),
                            platform::http_request, [](milliseconds) {});
  const auto failure = nobody.retrieve_model(KEY, "claude-haiku-5-5");
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->kind, Kind::no_connection);
  EXPECT_EQ(failure->message.find(KEY), std::string::npos);
}

}  // namespace
}  // namespace vantorel::ai
