/*
 * Runs an HTTP server on loopback with threads of its own. The constructor binds a free port and
 * starts accept_loop, which starts one thread per connection running serve. serve reads one
 * request head and body, records the request and picks a reply through reply_for, then sends one
 * answer and lets the connection close. mutex_ guards handler_, requests_, connections_ and
 * stopping_. The destructor sets stopping_, wakes delayed replies through stopping_cv_, joins the
 * acceptor, and only then joins the connection threads, so none is added while they are being
 * joined.
 */
#include "testkit/fake_http.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <strings.h>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <stdexcept>

namespace testkit {

namespace {

// Comparing sizes first makes strncasecmp compare the whole strings, so "Host" does not match
// "Hostname".
bool same_name(const std::string& a, const std::string& b) {
  return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// send may write only part of the bytes, so it loops. MSG_NOSIGNAL makes a closed peer end in
// false rather than a SIGPIPE to the test process.
bool send_all(int fd, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

// Reads more bytes into `buffer`; false at end of stream, error or time-out.
bool read_more(int fd, std::string& buffer) {
  // The time-out that ends a wait here is the SO_RCVTIMEO that serve sets.
  char chunk[65536];
  const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
  if (n <= 0) return false;
  buffer.append(chunk, static_cast<std::size_t>(n));
  return true;
}

// Parses the request line and headers of `head` (without the blank line).
FakeRequest parse_head(const std::string& head) {
  FakeRequest r;
  // pos is left at the CRLF that ends the request line, and each header field starts two bytes
  // past such a CRLF.
  std::size_t pos = head.find("\r\n");
  const std::string line = head.substr(0, pos);
  // For "GET /x HTTP/1.1": sp1 is 3 and sp2 is 6, so method is "GET" and target is "/x".
  const auto sp1 = line.find(' ');
  const auto sp2 = line.find(' ', sp1 + 1);
  r.method = line.substr(0, sp1);
  r.target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  while (pos != std::string::npos && pos < head.size()) {
    // The last field has no CRLF after it, so next is npos and substr takes the rest of the head.
    const auto next = head.find("\r\n", pos + 2);
    const auto field =
        head.substr(pos + 2, next == std::string::npos ? std::string::npos : next - pos - 2);
    const auto colon = field.find(':');
    // Lines without a colon are dropped.
    if (colon != std::string::npos) {
      auto value = field.substr(colon + 1);
      // Spaces and tabs are trimmed at both ends, so ": a \t" gives "a". An all-blank value
      // becomes "".
      value.erase(0, value.find_first_not_of(" \t"));
      value.erase(value.find_last_not_of(" \t") + 1);
      r.headers.emplace_back(field.substr(0, colon), value);
    }
    pos = next;
  }
  return r;
}

// Codes not listed get the phrase "Status"; the numeric code is still sent as given.
const char* reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 402:
      return "Payment Required";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 429:
      return "Too Many Requests";
    case 500:
      return "Internal Server Error";
    case 503:
      return "Service Unavailable";
    case 529:
      return "Overloaded";
    default:
      return "Status";
  }
}

}  // namespace

// With duplicate names, the first in arrival order wins.
std::string FakeRequest::header(const std::string& name) const {
  for (const auto& [k, v] : headers)
    if (same_name(k, name)) return v;
  return "";
}

bool FakeRequest::has_header(const std::string& name) const {
  return std::any_of(headers.begin(), headers.end(),
                     [&](const auto& h) { return same_name(h.first, name); });
}

FakeHttp::FakeHttp() {
  // The address is zeroed, so its port is 0 and the kernel picks a free one; getsockname reads it
  // back. CLOEXEC keeps the socket out of processes that tests start.
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener_, 64) != 0)
    throw std::runtime_error("fake HTTP server cannot listen");
  socklen_t len = sizeof addr;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  // The acceptor starts last, once listener_ and port_ are set.
  acceptor_ = std::thread([this] { accept_loop(); });
}

FakeHttp::~FakeHttp() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stopping_cv_.notify_all();
  acceptor_.join();
  // The acceptor has already been joined at this point, so connections_ no longer grows.
  for (auto& t : connections_) t.join();
  ::close(listener_);
}

std::string FakeHttp::base_url() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

void FakeHttp::handle(std::function<FakeReply(const FakeRequest&)> handler) {
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
}

void FakeHttp::script(std::vector<FakeReply> replies) {
  // The counter and the list live in shared_ptrs captured by copy, so the copy of the handler
  // taken in reply_for keeps them alive.
  auto next = std::make_shared<std::size_t>(0);
  auto list = std::make_shared<std::vector<FakeReply>>(std::move(replies));
  handle([next, list](const FakeRequest&) {
    if (list->empty()) return FakeReply{404, "{}"};
    // The index is clamped to the last reply: with two replies, the calls get replies 0, 1, 1, 1
    // and so on.
    const auto i = std::min(*next, list->size() - 1);
    ++*next;
    return (*list)[i];
  });
}

std::vector<FakeRequest> FakeHttp::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::size_t FakeHttp::count() const {
  std::lock_guard lock(mutex_);
  return requests_.size();
}

void FakeHttp::accept_loop() {
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
    }
    pollfd p{listener_, POLLIN, 0};
    // Waiting 50 ms at most means stopping_ is checked at least that often; time-outs and poll
    // errors just loop.
    if (::poll(&p, 1, 50) <= 0) continue;
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard lock(mutex_);
    // Each connection thread closes its own socket once serve returns, whichever way serve ends.
    connections_.emplace_back([this, fd] {
      serve(fd);
      ::close(fd);
    });
  }
}

FakeReply FakeHttp::reply_for(const FakeRequest& request) {
  std::function<FakeReply(const FakeRequest&)> handler;
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
    handler = handler_;  // called outside the lock: handlers may take their time
  }
  // The request has already been recorded even when no handler is set.
  if (!handler) return FakeReply{404, R"({"error": "not found"})"};
  return handler(request);
}

void FakeHttp::serve(int fd) {
  // A 10 s receive time-out ends serve for a client that goes silent, so the destructor's join
  // does not wait on it forever.
  const timeval timeout{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  std::string buffer;
  std::size_t end;
  // On end of stream or time-out before the blank line, the connection closes with nothing
  // recorded.
  while ((end = buffer.find("\r\n\r\n")) == std::string::npos)
    if (!read_more(fd, buffer)) return;
  FakeRequest request = parse_head(buffer.substr(0, end));
  buffer.erase(0, end + 4);
  // This answers clients that wait for "100 Continue" before sending their body.
  if (same_name(request.header("Expect"), "100-continue"))
    send_all(fd, "HTTP/1.1 100 Continue\r\n\r\n");
  // A missing or non-numeric Content-Length gives 0, and therefore an empty body. Bytes past the
  // stated length are ignored.
  const auto length = std::strtoull(request.header("Content-Length").c_str(), nullptr, 10);
  while (buffer.size() < length)
    if (!read_more(fd, buffer)) break;
  request.body = buffer.substr(0, length);

  const FakeReply reply = reply_for(request);
  if (reply.delay.count() > 0) {
    std::unique_lock lock(mutex_);
    // If destruction begins during the delay, no reply is sent at all.
    if (stopping_cv_.wait_for(lock, reply.delay, [this] { return stopping_; })) return;
  }
  if (reply.hang_up) return;
  std::string head =
      "HTTP/1.1 " + std::to_string(reply.status) + " " + reason(reply.status) + "\r\n";
  for (const auto& [k, v] : reply.headers) head += k + ": " + v + "\r\n";
  head += "Content-Length: " + std::to_string(reply.body.size()) + "\r\nConnection: close\r\n\r\n";
  send_all(fd, head + reply.body);
}

}  // namespace testkit
