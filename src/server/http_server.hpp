#pragma once
// The HTTP server on 127.0.0.1. Requests arrive on serve()'s thread, which only reads: each
// connection has READ_TIMEOUT_SECONDS from its start to deliver one whole request, or it is
// closed without an answer. A request that has arrived is handled by H on a detached thread
// of its own, whose answer must be taken within as long again. At most MAX_CONNECTIONS are
// held at once; beyond that the connection that has waited longest without finishing its
// request gives way (with none waiting, the new one is closed), so idle or slow clients cannot
// keep the page's own requests out. stop() may be called from any thread. The answering
// threads share the back end: one still answering when the server and the back end's owner are
// gone goes on with it.

#include "server/backend.hpp"
#include "server/handler.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/http/parser.hpp>

#include <atomic>
#include <cstddef>
#include <list>
#include <memory>

namespace vantorel::server {

inline constexpr std::size_t BODY_LIMIT = 256u << 20;   // larger bodies get 413
inline constexpr std::size_t HEADER_LIMIT = 64u << 10;  // larger header blocks get 400
inline constexpr int READ_TIMEOUT_SECONDS = 30;         // a request must arrive whole by then
inline constexpr std::size_t MAX_CONNECTIONS = 256;     // arriving and being answered

// The frame of one request, as a connection reads it and before any route sees it.
using RequestParser = http::request_parser<http::string_body>;
// Gives a parser the server's limits: BODY_LIMIT for the body, HEADER_LIMIT for the header.
void limit_request(RequestParser& parser);
// True when a request whose reading ended with `ec` is answered: it arrived whole, or the HTTP
// layer refuses it. A client that went away, stayed silent past the deadline or gave way gets
// nothing.
bool answerable(boost::system::error_code ec);
// Answers what the HTTP layer refuses before any route sees it: a body past BODY_LIMIT (413),
// any other failure of the reading (400), a method other than GET and POST (501). False when
// the request is for the routes to answer.
bool refused(H& h, boost::system::error_code read_error);

class HttpServer {
 public:
  // Binds 127.0.0.1:port. Throws std::system_error when the port cannot be bound.
  HttpServer(std::shared_ptr<Backend> backend, unsigned short port);
  ~HttpServer();  // only once serve() has returned, or was never called
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  unsigned short port() const { return port_; }

  // Accepts and reads connections until stop(); answering threads do not keep the process
  // alive.
  void serve();

  // Makes serve() return soon, also when called before it.
  void stop();

 private:
  struct Arrival;
  void accept_next();
  void admit(boost::asio::ip::tcp::socket socket);
  void arrived(std::list<Arrival>::iterator arrival, boost::system::error_code ec);

  std::shared_ptr<Backend> backend_;
  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  unsigned short port_ = 0;
  boost::asio::steady_timer pause_{io_};  // before accepting again after a failed accept
  bool stopping_ = false;                 // serve()'s thread only, like everything below
  std::list<Arrival> arriving_;           // in order of arrival
  std::size_t reading_ = 0;               // arrivals not yet told to give way
  std::shared_ptr<std::atomic<std::size_t>> answering_ =
      std::make_shared<std::atomic<std::size_t>>(0);
};

}  // namespace vantorel::server
