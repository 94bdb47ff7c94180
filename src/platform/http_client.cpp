/*
 * Sends one HTTP request per call on its own libcurl easy handle, after a process-wide
 * initialisation done once. The answer's headers and body reach the HttpResponse through two
 * callbacks: on_header keeps only the last answer's headers, and on_body stops the transfer at
 * max_body. libcurl's result codes become a Failure value instead of an exception, and a stop
 * caused by the body limit is not counted as a failure.
 */
#include "platform/http_client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <mutex>

namespace vantorel::platform {

namespace {

void global_init() {
  // call_once makes concurrent first requests initialise libcurl exactly once.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Sink {
  HttpResponse* response;
  std::size_t max_body;
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const std::size_t n = size * count;
  auto& body = sink->response->body;
  // body never exceeds max_body, so this cannot underflow. Example: max_body 10, body 8, chunk 5
  // gives room 2; two bytes are kept, truncated is set, and returning less than n makes libcurl
  // end with CURLE_WRITE_ERROR.
  const std::size_t room = sink->max_body - body.size();
  if (n > room) {
    body.append(data, room);
    sink->response->truncated = true;
    return 0;  // stops the transfer: nothing more is read
  }
  body.append(data, n);
  return n;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* response = static_cast<HttpResponse*>(user);
  const std::string line(data, size * count);
  // Every answer, redirects included, starts with a status line, so clearing here leaves only the
  // final answer's headers.
  if (line.rfind("HTTP/", 0) == 0) {
    response->headers.clear();  // a new answer after a redirect
    return line.size();
  }
  const auto colon = line.find(':');
  // Lines without a colon, such as the blank line ending the headers, are ignored.
  if (colon == std::string::npos) return line.size();
  std::string name = line.substr(0, colon);
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  auto value = line.substr(colon + 1);
  const auto first = value.find_first_not_of(" \t");
  const auto last = value.find_last_not_of(" \t\r\n");
  // Example: "Content-Type:  text/html\r\n" is stored as name "content-type", value "text/html".
  value = first == std::string::npos ? "" : value.substr(first, last - first + 1);
  response->headers.emplace_back(std::move(name), std::move(value));
  return line.size();
}

HttpResponse::Failure failure_of(CURLcode code) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return HttpResponse::Failure::timed_out;
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_SSL_CONNECT_ERROR:
      return HttpResponse::Failure::no_connection;
    default:
      return HttpResponse::Failure::other;
  }
}

}  // namespace

std::string HttpResponse::header(const std::string& lower_name) const {
  for (const auto& [name, value] : headers)
    if (name == lower_name) return value;
  return "";
}

HttpResponse http_request(const HttpRequest& request) {
  global_init();
  HttpResponse response;
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  curl_slist* list = nullptr;
  for (const auto& [name, value] : request.headers)
    list = curl_slist_append(list, (name + ": " + value).c_str());
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(list, curl_slist_free_all);

  Sink sink{&response, request.max_body};
  CURL* h = curl.get();
  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  // Keeps libcurl from using signals for its timeouts, which matters when requests run on several
  // threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.time_limit.count()));
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // A limit of 0 turns redirects off; otherwise MAXREDIRS caps how many are followed.
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, request.max_redirects > 0 ? 1L : 0L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, static_cast<long>(request.max_redirects));
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &response);
  if (request.method == "POST") {
    // The body is passed by pointer with an explicit size, so bytes including NUL are all sent;
    // request.body outlives curl_easy_perform within this call.
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  } else if (request.method != "GET") {
    // Any other method is sent as a custom verb with no body attached.
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  const CURLcode code = curl_easy_perform(h);
  // Read even after a failure; it stays 0 when no answer arrived.
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
  // The write error caused by on_body's own cut-off counts as success, with truncated set.
  if (code != CURLE_OK && !(code == CURLE_WRITE_ERROR && response.truncated)) {
    response.failure = failure_of(code);
    response.error = curl_easy_strerror(code);
  }
  return response;
}

}  // namespace vantorel::platform
