#pragma once
// The request handler H: one instance per request, on that request's thread. It turns the
// request into at most one answer, which the HTTP server writes; it owns nothing shared, and
// the Backend it is given outlives it.

#include "core/json.hpp"
#include "server/backend.hpp"

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace vantorel::server {

namespace json = boost::json;
namespace http = boost::beast::http;
using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

inline constexpr std::string_view JSON_TYPE = "application/json; charset=utf-8";

// Raw bytes to answer as they are (a page, a picture).
struct Bytes {
  std::string data;
};

// What an operation answers: status, body and content type.
struct Answer {
  int status = 200;
  std::variant<json::value, Bytes> body;
  std::string ctype = std::string(JSON_TYPE);
};

// The answer for a target that matches no route.
Answer not_found();

class H {
 public:
  H(Backend& backend, const Request& request, unsigned short bound_port);

  // Guard, current world, then exactly one route of the GET or POST table.
  void do_GET();
  void do_POST();
  // The server's per-request log line: discarded.
  static void log_message(std::string_view) {}

  // Makes the answer: the body, then status line, Server and Date, Content-Type,
  // Content-Length (bytes) and Cache-Control "no-store".
  void _send(int code, std::variant<json::value, Bytes> body,
             std::string_view ctype = JSON_TYPE);
  // The answer made, if any: without one the connection is closed unanswered.
  std::optional<Response>& response() { return response_; }
  // The request body as JSON ({} when empty). Throws core::JsonError when it is not JSON.
  json::value _body();
  // Makes the X-World header (or "main") the current world of this thread.
  void _world();
  // True when the origin guard refused the request (the 403 answer has been sent).
  bool _foreign();

  Backend& backend() { return backend_; }
  const Request& request() const { return request_; }
  // The first value of a request header, "" when absent.
  std::string header(std::string_view name) const;

 private:
  void dispatch(bool post);

  Backend& backend_;
  const Request& request_;
  unsigned short bound_port_;
  std::optional<Response> response_;
};

}  // namespace vantorel::server
