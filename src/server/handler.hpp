#pragma once
// The request handler H: one instance per request, on that request's thread. It guards the
// request, sets its world, calls the one operation the route table names for it, and turns the
// outcome into at most one answer, which the HTTP server writes; it owns nothing shared, and
// the Backend it is given outlives it.

#include "core/failure.hpp"
#include "server/backend.hpp"
#include "server/call.hpp"

#include <optional>
#include <string_view>
#include <variant>

namespace vantorel::server {

// The status a failure of this kind is answered with: the one table of them.
int status_of(core::FailureKind kind);

struct Route;
enum class Method;

class H : public Call {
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
  // Makes the X-World header the request's world when it names one, else "main".
  void _world();
  // True when the origin guard refused the request (the 403 answer has been sent).
  bool _foreign();

 private:
  void dispatch(Method method);
  // Makes the answer: the body, then status line, Server and Date, Content-Type,
  // Content-Length (bytes) and Cache-Control "no-store".
  void send(int code, std::variant<json::value, Bytes> body, std::string_view ctype);

  unsigned short bound_port_;
  std::optional<Response> response_;
};

}  // namespace vantorel::server
