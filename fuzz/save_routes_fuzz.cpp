// The whole-save and patch routes through the request handler, without a socket, on a back end
// of its own for each input.
//
// The input is a series of requests separated by "\n---\n". A request is a first line naming
// the route ("data" for POST /api/data, anything else for POST /api/data/patch), a second line
// that is the X-World header (none when empty), and the body.
//
// Each answer is 200 {ok, rev[, merged]}, 400 {error} or, for a patch, 409 {error, rev, nodes,
// meta}, as JSON; only a body that is no JSON object closes the connection unanswered. A save
// without a world id in X-World stores nothing. After a 200, GET /api/data answers a world (its
// topics with the root) with the revision answered; after a whole save, the body sent.

#include "fuzz_kit.hpp"

#include "server/backend.hpp"
#include "server/handler.hpp"
#include "store/saver.hpp"

namespace fuzz {
namespace {

namespace server = vantorel::server;
namespace store = vantorel::store;
namespace http = boost::beast::http;

constexpr std::size_t MAX_REQUESTS = 16;
constexpr unsigned short PORT = 8765;

struct Sent {
  bool whole = false;  // POST /api/data, else the patch
  std::string world;   // the X-World header
  std::string_view body;
};

Sent read_request(std::string_view part) {
  const auto lines = parts(part, "\n");
  Sent sent;
  sent.whole = lines[0] == "data";
  if (lines.size() > 1) sent.world = lines[1];
  const auto head = lines[0].size() + 1 + (lines.size() > 1 ? lines[1].size() + 1 : 0);
  sent.body = head < part.size() ? part.substr(head) : std::string_view();
  return sent;
}

server::Request request(http::verb method, std::string_view target, const std::string& world,
                        std::string_view body = {}) {
  server::Request req(method, target, 11);
  req.set(http::field::host, "127.0.0.1:8765");
  if (!world.empty()) req.set("X-World", world);
  req.body() = std::string(body);
  req.prepare_payload();
  return req;
}

// The answer H makes, as status and JSON; nothing when it closes the connection unanswered.
struct Reply {
  int status = 0;
  json::value body;
};

std::optional<Reply> answer(server::Backend& backend, const server::Request& req) {
  server::H h(backend, req, PORT);
  try {
    req.method() == http::verb::get ? h.do_GET() : h.do_POST();
  } catch (const std::exception&) {
    return std::nullopt;
  }
  FUZZ_CHECK(h.response().has_value());
  const auto& res = *h.response();
  FUZZ_CHECK(res[http::field::content_type] == server::JSON_TYPE);
  const auto body = parsed(res.body());
  FUZZ_CHECK(body.has_value());
  return Reply{static_cast<int>(res.result_int()), *body};
}

// True when the body reads as a JSON object ({} when empty).
bool object_body(std::string_view body) {
  if (body.empty()) return true;
  const auto v = parsed(body);
  return v && v->is_object();
}

bool revision_answer(const json::object& o, bool whole) {
  const auto rev = o.if_contains("rev");
  const bool shape =
      whole ? has_exactly(o, {"ok", "rev"}) : has_exactly(o, {"ok", "rev", "merged"});
  return shape && o.at("ok") == true && rev && core::as_integer(*rev) &&
         (whole || o.at("merged").is_bool());
}

void check_answer(const Reply& r, const Sent& sent) {
  FUZZ_CHECK(r.body.is_object());
  const auto& o = r.body.get_object();
  switch (r.status) {
    case 200:
      FUZZ_CHECK(revision_answer(o, sent.whole));
      FUZZ_CHECK(store::is_world_id(sent.world));
      break;
    case 400:
      FUZZ_CHECK(is_error_answer(r.body) && has_exactly(o, {"error", "code"}));
      break;
    case 409:
      FUZZ_CHECK(!sent.whole && is_error_answer(r.body));
      FUZZ_CHECK(has_exactly(o, {"error", "code", "rev", "nodes", "meta"}));
      FUZZ_CHECK(o.at("nodes").is_array() && o.at("meta").is_array());
      break;
    default:
      FUZZ_CHECK(false);
  }
}

// After a 200: the world reads back with the revision answered; a whole save stored its body.
void check_stored(server::Backend& backend, const Sent& sent, const Reply& r) {
  const auto reply = answer(backend, request(http::verb::get, "/api/data", sent.world));
  FUZZ_CHECK(reply && reply->status == 200);
  FUZZ_CHECK(store::rev_of(reply->body) == core::as_integer(r.body.at("rev")));
  FUZZ_CHECK(is_world(reply->body));
  if (!sent.whole) return;
  // The stored world's intro and tour stay whatever a whole save sends.
  auto expected = core::parse_json(sent.body).as_object();
  auto stored = reply->body.as_object();
  for (const auto& key : store::KEEP_KEYS) {
    expected.erase(key);
    stored.erase(key);
  }
  expected["rev"] = r.body.at("rev");
  FUZZ_CHECK(stored == expected);
}

void run(server::Backend& backend, Sent& sent) {
  const auto target = sent.whole ? "/api/data" : "/api/data/patch";
  const auto req = request(http::verb::post, target, sent.world, sent.body);
  sent.world = req["X-World"];  // as the header holds it: white space around is not kept
  const auto reply = answer(backend, req);
  if (!reply) {
    FUZZ_CHECK(!object_body(sent.body));
    return;
  }
  check_answer(*reply, sent);
  if (reply->status == 200) check_stored(backend, sent, *reply);
}

// Nothing was stored: the data home holds no world file.
bool no_world_files(const fs::path& home) {
  const auto worlds = home / "worlds";
  return !fs::exists(home / "data.json") && (!fs::exists(worlds) || fs::is_empty(worlds));
}

}  // namespace
}  // namespace fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace fuzz;
  const auto requests = parts(as_text(data, size), "\n---\n");
  {
    server::Settings settings;
    settings.here = settings.home = Scratch::path();
    server::Backend backend(settings);
    bool named = false;
    for (std::size_t i = 0; i < requests.size() && i < MAX_REQUESTS; ++i) {
      auto sent = read_request(requests[i]);
      run(backend, sent);
      named = named || store::is_world_id(sent.world);
      if (!named) FUZZ_CHECK(no_world_files(Scratch::path()));
    }
  }
  Scratch::clear();
  return 0;
}
