#pragma once
// A scripted HTTP server on 127.0.0.1 for tests that stand in for a remote service (the model
// vendor, web pages). Each connection gets one request and one answer, then is closed. It
// records every request (method, target, headers, body) and answers from a handler, which may
// be a fixed list of replies. Thread-safe; stopped and joined when destroyed.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace testkit {

struct FakeRequest {
  std::string method;
  std::string target;                                        // as sent: path and query
  std::vector<std::pair<std::string, std::string>> headers;  // names as sent, in order
  std::string body;
  std::string header(const std::string& name) const;  // case-insensitive, "" when absent
  bool has_header(const std::string& name) const;
};

struct FakeReply {
  int status = 200;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;  // Content-Length is added
  std::chrono::milliseconds delay{0};  // wait before answering (ended early by destruction)
  bool hang_up = false;                // close the connection without answering
};

class FakeHttp {
 public:
  // Listens on a free port of 127.0.0.1. Without a handler every request gets 404.
  FakeHttp();
  ~FakeHttp();
  FakeHttp(const FakeHttp&) = delete;
  FakeHttp& operator=(const FakeHttp&) = delete;

  unsigned short port() const { return port_; }
  std::string base_url() const;  // "http://127.0.0.1:<port>"

  // Answers every request with the handler's reply.
  void handle(std::function<FakeReply(const FakeRequest&)> handler);
  // Answers requests with these replies in order; the last one repeats.
  void script(std::vector<FakeReply> replies);

  // Every request so far, in arrival order.
  std::vector<FakeRequest> requests() const;
  std::size_t count() const;

 private:
  void accept_loop();
  void serve(int fd);
  FakeReply reply_for(const FakeRequest& request);

  int listener_ = -1;
  unsigned short port_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable stopping_cv_;
  bool stopping_ = false;
  std::function<FakeReply(const FakeRequest&)> handler_;
  std::vector<FakeRequest> requests_;
  std::vector<std::thread> connections_;
  std::thread acceptor_;
};

}  // namespace testkit
