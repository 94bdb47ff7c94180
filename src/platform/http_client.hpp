#pragma once
// An HTTP client on libcurl: time limits, request headers, redirects and bounded reads.
// Stateless; each call uses its own handle, so calls may run on any number of threads.

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace vantorel::platform {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  Headers headers;
  std::string body;
  std::chrono::milliseconds time_limit{10000};
  std::size_t max_body = static_cast<std::size_t>(-1);  // bytes read at most; the rest is cut off
  int max_redirects = 0;                                // followed to http and https only
};

struct HttpResponse {
  enum class Failure { none, timed_out, no_connection, other };
  Failure failure = Failure::none;
  std::string error;  // libcurl's text when failure is not none
  long status = 0;
  Headers headers;  // of the last answer, names in lower case
  std::string body;
  bool truncated = false;  // max_body was reached
  // The value of a header of the answer, "" when absent.
  std::string header(const std::string& lower_name) const;
};

// Sends one request and reads its answer. Failures to connect or to finish in time are values.
HttpResponse http_request(const HttpRequest& request);

// The HTTP client as a replaceable seam.
using HttpClient = std::function<HttpResponse(const HttpRequest&)>;

}  // namespace vantorel::platform
