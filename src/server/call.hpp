#pragma once
// What an operation of the route table is given and what it gives back: the request with its
// world and the back end, and an answer or an expected failure. The operations and the route
// table know only this; the request handler (handler.hpp) makes the call and sends the answer.

#include "core/failure.hpp"
#include "core/json.hpp"
#include "server/backend.hpp"

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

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

// The failure of a target that matches no route, or of a file that is not there.
core::Failure not_found();

// The first value of the query parameter `key` decoded as a form value ("+" is a space) in the
// query part of a target; "" when it is missing or cannot be read.
std::string query_value(std::string_view query, std::string_view key);

// One request as its operation sees it. Lives on the request's thread; the Backend outlives it.
class Call {
 public:
  Call(Backend& backend, const Request& request) : backend_(backend), request_(request) {}

  Backend& backend() { return backend_; }
  const Request& request() const { return request_; }
  // The first value of a request header, "" when absent.
  std::string header(std::string_view name) const;
  // The request body as JSON ({} when empty). Throws core::JsonError when it is not JSON.
  json::value _body() const;
  // The world the request works on: its X-World header when that names a world, else "main".
  const std::string& world() const { return world_; }

 protected:
  std::string world_ = "main";

 private:
  Backend& backend_;
  const Request& request_;
};

}  // namespace vantorel::server
