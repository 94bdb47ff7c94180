// The request frame: what a client sends, read by the server's parser with the server's limits
// as a connection reads it (in pieces as the bytes arrive, until the client closes its side),
// then everything the frame does before a route runs: the refusals of the HTTP layer, the
// origin guard, the current world and the lookup in the route table. No operation runs.
//
// The input's first byte sets how many bytes arrive at a time (1 to 64); the rest is what the
// client sends.
//
// A request the server answers (see answerable) is answered by the frame (413 exactly for a body
// past the limit, 400 for any other reading failure, 501 for another method, 403 from the guard,
// 404 without a route) with {"error": message, "code": name}, or goes to the one route whose
// method and path match its target, with the rest of the target after a prefix route's path and
// its X-World as the call's world when it names one. Every answer is a well-formed HTTP/1.0
// message with its Content-Length.

#include "fuzz_kit.hpp"

#include "server/backend.hpp"
#include "server/http_server.hpp"
#include "server/routes.hpp"

#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>

#include <algorithm>
#include <sstream>

namespace fuzz {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace server = vantorel::server;
namespace store = vantorel::store;
using boost::system::error_code;

constexpr unsigned short PORT = 8765;

// The client's bytes as a connection receives them: at most `piece` bytes a read, then the end
// of the stream.
class Arriving {
 public:
  Arriving(std::string_view bytes, std::size_t piece) : rest_(bytes), piece_(piece) {}

  template <class Buffers>
  std::size_t read_some(const Buffers& buffers, error_code& ec) {
    ec = {};
    if (rest_.empty()) {
      ec = asio::error::eof;
      return 0;
    }
    const auto n =
        asio::buffer_copy(buffers, asio::buffer(rest_.data(), std::min(rest_.size(), piece_)));
    rest_.remove_prefix(n);
    return n;
  }
  template <class Buffers>
  std::size_t read_some(const Buffers& buffers) {
    error_code ec;
    const auto n = read_some(buffers, ec);
    if (ec) throw boost::system::system_error(ec);
    return n;
  }

 private:
  std::string_view rest_;
  std::size_t piece_;
};

server::Backend& backend() {
  static server::Backend b([] {
    server::Settings s;
    s.here = s.home = Scratch::path();
    return s;
  }());
  return b;
}

// The answer as it goes out, read back by a client's parser.
void check_wire_form(const server::Response& res) {
  std::ostringstream out;
  out << res;
  const auto wire = out.str();
  http::response_parser<http::string_body> client;
  client.eager(true);
  error_code ec;
  client.put(asio::buffer(wire), ec);
  FUZZ_CHECK(!ec && client.is_done());
  const auto& got = client.get();
  FUZZ_CHECK(got.version() == 10 && got.result_int() == res.result_int() &&
             got.body() == res.body());
  FUZZ_CHECK(got[http::field::content_length] == std::to_string(res.body().size()));
  FUZZ_CHECK(got[http::field::cache_control] == "no-store");
}

void check_refusal(const server::Response& res, std::initializer_list<unsigned> statuses) {
  FUZZ_CHECK(std::find(statuses.begin(), statuses.end(), res.result_int()) != statuses.end());
  const auto body = parsed(res.body());
  FUZZ_CHECK(body && is_error_answer(*body) && has_exactly(body->get_object(), {"error", "code"}));
  check_wire_form(res);
}

// The route found matches the request, and the frame made X-World the call's world when it
// names one.
void check_route(const server::Route& route, const server::H& h, std::string_view rest) {
  const auto& req = h.request();
  const auto target = std::string_view(req.target().data(), req.target().size());
  const auto method = req.method() == http::verb::get ? server::Method::get : server::Method::post;
  FUZZ_CHECK(route.method == method);
  if (route.match == server::Match::exact)
    FUZZ_CHECK(target == route.path && rest.empty());
  else
    FUZZ_CHECK(target.starts_with(route.path) && rest == target.substr(route.path.size()));
  const std::string named = req["X-World"];
  FUZZ_CHECK(h.world() == (store::is_world_id(named) ? named : "main"));
  FUZZ_CHECK(!req[http::field::host].empty());
}

void check_frame(const server::Request& req, error_code ec) {
  server::H h(backend(), req, PORT);
  if (server::refused(h, ec)) {
    FUZZ_CHECK(h.response().has_value());
    const auto status = h.response()->result_int();
    FUZZ_CHECK((status == 413) == (ec == http::error::body_limit));
    FUZZ_CHECK(status != 501 || !ec);
    return check_refusal(*h.response(), {400, 413, 501});
  }
  FUZZ_CHECK(!ec && !h.response());
  FUZZ_CHECK(req.method() == http::verb::get || req.method() == http::verb::post);
  const auto method = req.method() == http::verb::get ? server::Method::get : server::Method::post;
  std::string_view rest;
  const auto* route = h.route(method, rest);
  if (!route) return check_refusal(*h.response(), {403, 404});
  FUZZ_CHECK(!h.response());
  check_route(*route, h, rest);
}

}  // namespace
}  // namespace fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace fuzz;
  if (size == 0) return 0;
  Arriving arriving(as_text(data + 1, size - 1), 1 + data[0] % 64);
  server::RequestParser parser;
  server::limit_request(parser);
  beast::flat_buffer buffer;
  error_code ec;
  http::read(arriving, buffer, parser, ec);
  if (!server::answerable(ec)) return 0;
  const server::Request req = parser.release();
  check_frame(req, ec);
  return 0;
}
