#pragma once
// The HTTP server on 127.0.0.1: one detached thread per connection running H. serve() runs the
// accept loop on the calling thread; stop() may be called from any thread or a signal handler.

#include "server/backend.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <cstddef>

namespace vantorel::server {

inline constexpr std::size_t BODY_LIMIT = 256u << 20;        // larger bodies get 413
inline constexpr int READ_TIMEOUT_SECONDS = 30;              // a silent client is dropped

class HttpServer {
 public:
  // Binds 127.0.0.1:port. Throws std::system_error when the port cannot be bound.
  HttpServer(Backend& backend, unsigned short port);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  unsigned short port() const { return port_; }

  // Accepts connections until stop(); each one is handled on a thread of its own that does
  // not keep the process alive.
  void serve();

  // Makes serve() return soon; async-signal-safe.
  void stop();

 private:
  Backend& backend_;
  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  unsigned short port_ = 0;
  int wake_[2] = {-1, -1};
};

}  // namespace vantorel::server
