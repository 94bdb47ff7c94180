// The request handler as a function from a request to an answer, without a socket: the origin
// guard's matrix and the route table's matching, on a back end with a temporary data home.

#include "server/handler.hpp"
#include "server/backend.hpp"
#include "server/routes.hpp"
#include "testkit/testkit.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vantorel::server {
namespace {

// The handler's port, the same one the Host header in answer carries; in the guard cases an Origin
// naming port 8766 instead is refused with 403.
constexpr unsigned short PORT = 8765;

// Each test gets a fresh fixture, so every test starts on an empty temporary data home with a back
// end of its own.
class Handler : public ::testing::Test {
 protected:
  // The answer H makes for a request from the page itself: "<status> <body>", or "none" when it
  // closes the connection unanswered.
  std::string answer(http::verb method, const std::string& target, const std::string& body = "",
                     const std::string& world = "main") {
    // 11 is HTTP/1.1 in Beast's version encoding (major times ten plus minor).
    Request req(method, target, 11);
    req.set("Host", "127.0.0.1:8765");
    // An empty world leaves X-World out entirely; the "a save names its world" case depends on
    // this to get its 400.
    if (!world.empty()) req.set("X-World", world);
    req.body() = body;
    H h(backend, req, PORT);
    try {
      // Any method other than GET takes the POST path, since the cases only use these two.
      method == http::verb::get ? h.do_GET() : h.do_POST();
    } catch (const std::exception&) {
      return "none";  // the server reports it and closes the connection
    }
    // A handler that returns without setting a response also counts as closing unanswered, the
    // same as a throw.
    if (!h.response()) return "none";
    // For example, a missing route gives "404 " followed by the JSON body, which is the form the
    // expected strings are written in.
    return std::to_string(h.response()->result_int()) + " " + h.response()->body();
  }

  // The status H answers for a request with these headers (nullopt values are left out).
  int status(http::verb method, const std::string& target,
             const std::vector<std::pair<std::string, std::optional<std::string>>>& headers) {
    // Unlike answer, no Host or X-World is added, so a nullopt Host really means no Host header.
    // Exceptions are not caught here, so a throw fails the test rather than becoming a status.
    Request req(method, target, 11);
    for (const auto& [name, value] : headers)
      if (value) req.set(name, *value);
    H h(backend, req, PORT);
    method == http::verb::get ? h.do_GET() : h.do_POST();
    // 0 means no response at all; no case expects it.
    return h.response() ? static_cast<int>(h.response()->result_int()) : 0;
  }

  // Declared before backend because members are built in declaration order and the lambda below
  // reads home.path().
  testkit::TempDir home;
  // The lambda is called at once so Settings can be filled by statements inside a default member
  // initializer.
  Backend backend{[&] {
    Settings s;
    s.here = s.home = home.path();
    return s;
  }()};
};

TEST_F(Handler, Guard_HostOriginAndFetchSiteTogether) {
  using std::nullopt;
  // The page's own origin: scheme plus the Host the accepted cases send.
  const std::string self = "http://127.0.0.1:8765";
  struct Case {
    http::verb method;
    const char* target;
    std::optional<std::string> host, origin, site;
    int status;
  };
  // No route answers POST /api/nothing: past the guard it is 404.
  const std::vector<Case> cases = {
      {http::verb::get, "/api/rev", "127.0.0.1:8765", nullopt, nullopt, 200},
      {http::verb::get, "/api/rev", "localhost", "null", nullopt, 200},
      {http::verb::get, "/api/rev", nullopt, nullopt, nullopt, 403},
      {http::verb::get, "/api/rev", "evil.test", self, nullopt, 403},
      {http::verb::get, "/api/rev", "localhost:8765", "http://localhost:8766", nullopt, 403},
      {http::verb::get, "/api/rev", "localhost:8765", self, "cross-site", 200},
      {http::verb::post, "/api/nothing", "localhost:8765", self, "cross-site", 403},
      {http::verb::post, "/api/nothing", "localhost:8765", self, "same-site", 403},
      {http::verb::post, "/api/nothing", "localhost:8765", self, "same-origin", 404},
      {http::verb::post, "/nothing", "localhost:8765", self, "cross-site", 404},
  };
  // The table shows that a GET passes with a matching Host, or with a localhost Host and Origin
  // "null". A missing Host, a foreign Host or an Origin on another port gives 403. A cross-site
  // Sec-Fetch-Site is accepted for GET, but POST to /api/ needs same-origin and is refused for
  // same-site. A target outside /api/ gets past the guard even when cross-site and reaches the
  // 404.
  for (const auto& c : cases) {
    // Labels each failure with the headers sent, since a mismatch alone shows only two numbers.
    SCOPED_TRACE(std::string(c.target) + " Host " + c.host.value_or("-") + " Origin " +
                 c.origin.value_or("-") + " Sec-Fetch-Site " + c.site.value_or("-"));
    EXPECT_EQ(status(c.method, c.target,
                     {{"Host", c.host}, {"Origin", c.origin}, {"Sec-Fetch-Site", c.site}}),
              c.status);
  }
}

TEST_F(Handler, Routes_ExactTargetsAndPrefixes) {
  struct Case {
    Method method;
    const char* target;
    const char* path;  // the route found, nullptr for none
    // What follows the matched prefix in the target; empty for exact routes.
    const char* rest;
  };
  // Exact routes match the whole target only, so a query or a trailing slash finds none, and
  // matching is case-sensitive. GET and POST are looked up separately, so /api/data/patch is found
  // only for POST. Prefix routes hand back the remainder, for example "/api/yt?v=abc" gives
  // "v=abc", with percent escapes left encoded.
  const std::vector<Case> cases = {
      {Method::get, "/api/data", "/api/data", ""},
      {Method::get, "/api/data?x=1", nullptr, ""},
      {Method::get, "/api/data/", nullptr, ""},
      {Method::post, "/api/data/patch", "/api/data/patch", ""},
      {Method::get, "/api/data/patch", nullptr, ""},
      {Method::get, "/images/a.png", "/images/", "a.png"},
      {Method::get, "/api/yt?v=abc", "/api/yt?", "v=abc"},
      {Method::get, "/api/search?q=%E9%A1%8C+x", "/api/search?", "q=%E9%A1%8C+x"},
      {Method::post, "/api/history/open", "/api/history/open", ""},
      {Method::get, "/API/data", nullptr, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    std::string_view rest;
    const Route* route = find_route(c.method, c.target, rest);
    // A missing route is turned into "(none)" so one comparison covers both found and not found.
    EXPECT_EQ(route ? route->path : std::string_view("(none)"),
              c.path ? std::string_view(c.path) : "(none)");
    if (route) {
      EXPECT_EQ(rest, c.rest);
    }
  }
}

// Each kind of expected failure reaches the page with its status and message, without a socket.
TEST_F(Handler, Routes_AnswerFailuresByTheirKind) {
  const auto post = http::verb::post;
  struct Case {
    const char* what;
    http::verb method;
    const char* target;
    std::string body, world, expected;
  };
  // Malformed requests get 400 and a stale patch base gets 409, listing the nodes it touched. A
  // refusal from the catalogue, the history, a feature or the pictures comes back as 200 with
  // error and code in the body, and a body that is not JSON closes the connection. A fresh home
  // starts at rev 0, so base 5 was never stored.
  const std::vector<Case> cases = {
      {"a world of its own", http::verb::get, "/api/rev", "", "main",
       R"(200 {"rev": 0, "outside": false, "held": 0, "copies": [], "unreadable": []})"},
      {"no route", http::verb::get, "/api/nothing", "", "main",
       R"(404 {"error": "not found", "code": "not_found"})"},
      {"a save names its world", post, "/api/data", R"({"nodes": {"root": {}}})", "",
       R"(400 {"error": "保存先の世界がわかりません", "code": "invalid_request"})"},
      {"a save without topics", post, "/api/data", "{}", "main",
       R"(400 {"error": "世界のデータとして読み取れませんでした", "code": "not_a_world"})"},
      {"a patch on a revision never stored", post, "/api/data/patch",
       R"({"base": 5, "nodes": {"a": {}}})", "main",
       R"(409 {"error": "conflict", "code": "conflict", "rev": 0, "nodes": ["a"], "meta": []})"},
      {"a patch of another form", post, "/api/data/patch", R"({"base": 0, "nodes": [1]})", "main",
       R"(400 {"error": "変更の形式が正しくありません", "code": "invalid_request"})"},
      {"declined by the catalogue", post, "/api/worlds/delete", R"({"id": "main"})", "main",
       R"(200 {"error": "この世界は消せません", "code": "forbidden"})"},
      {"declined by the history", post, "/api/history/open", R"({"ref": "day:../x"})", "main",
       R"(200 {"error": "見つかりません", "code": "not_found"})"},
      {"declined by a feature before the model is asked", post, "/api/summary", R"({"id": "nope"})",
       "main", R"(200 {"error": "要約する本文がありません", "code": "too_little"})"},
      {"declined by the pictures", post, "/api/image", R"({"data": "x"})", "main",
       R"(200 {"error": "画像として読み取れませんでした", "code": "not_an_image"})"},
      {"a body that is not JSON", post, "/api/worlds/new", "{", "main", "none"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(answer(c.method, c.target, c.body, c.world), c.expected);
  }
}

}  // namespace
}  // namespace vantorel::server
