#pragma once
// The request handler H: one instance per request, on that request's thread. It turns the
// request into at most one answer, which the HTTP server writes; it owns nothing shared, and
// the Backend it is given outlives it.

#include "core/failure.hpp"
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

// What an operation answers when it succeeds (status 200): the body and its content type.
struct Answer {
  Answer(json::value json) : body(std::move(json)) {}
  Answer(json::object json) : body(std::move(json)) {}
  Answer(json::array json) : body(std::move(json)) {}
  Answer(Bytes bytes, std::string content_type)
      : body(std::move(bytes)), ctype(std::move(content_type)) {}

  std::variant<json::value, Bytes> body;
  std::string ctype = std::string(JSON_TYPE);
};

// What an operation comes to: its answer, or an expected failure, answered by its kind.
using Outcome = core::Result<Answer>;

// A result of the features as an outcome: its value answered as JSON, or its failure.
template <class T>
Outcome answered(core::Result<T> result) {
  if (!result) return result.error();
  return Answer(json::value(std::move(*result)));
}

// The status a failure of this kind is answered with: the one table of them.
int status_of(core::FailureKind kind);

// The failure of a target that matches no route, or of a file that is not there.
core::Failure not_found();

// The first value of the query parameter `key` decoded as a form value ("+" is a space) in the
// query part of a target; "" when it is missing or cannot be read.
std::string query_value(std::string_view query, std::string_view key);

struct Route;
enum class Method;

class H {
 public:
  H(Backend& backend, const Request& request, unsigned short bound_port);

  // Guard, current world, then exactly one route of the GET or POST table.
  void do_GET();
  void do_POST();
  // The guard, the current world, then the first row of the method's table that matches the
  // target, with `rest` the text after a prefix row's path; nullptr once the request has been
  // answered instead (403 from the guard, 404 when no row matches).
  const Route* route(Method method, std::string_view& rest);
  // The server's per-request log line: discarded.
  static void log_message(std::string_view) {}

  // Makes the answer of an outcome: a success with status 200, a failure as {"error": message,
  // "code": name, ...details} with the status of its kind.
  void answer(Outcome outcome);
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
  void dispatch(Method method);
  // Makes the answer: the body, then status line, Server and Date, Content-Type,
  // Content-Length (bytes) and Cache-Control "no-store".
  void send(int code, std::variant<json::value, Bytes> body, std::string_view ctype);

  Backend& backend_;
  const Request& request_;
  unsigned short bound_port_;
  std::optional<Response> response_;
};

}  // namespace vantorel::server
