#include "server/http_server.hpp"

#include "server/handler.hpp"

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <thread>

namespace vantorel::server {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

// Answers a request the HTTP layer refuses before any route sees it.
void refuse(H& h, int status, const char* message) { h._send(status, json::object{{"error", message}}); }

void report_failure(const Request& req, const std::exception& e) {
  std::fprintf(stderr, "Vantorel: %s %s failed without an answer: %s\n",
               std::string(req.method_string()).c_str(), std::string(req.target()).c_str(), e.what());
  std::fflush(stderr);
}

void serve_connection(Backend& backend, tcp::socket socket, unsigned short port) {
  const timeval timeout{READ_TIMEOUT_SECONDS, 0};
  ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);

  boost::beast::flat_buffer buffer;
  http::request_parser<http::string_body> parser;
  parser.body_limit(BODY_LIMIT);
  parser.header_limit(64 * 1024);
  boost::system::error_code ec;
  http::read(socket, buffer, parser, ec);
  const Request& req = parser.get();
  H h(backend, socket, req, port);
  if (ec == http::error::body_limit) return refuse(h, 413, "リクエストが大きすぎます");
  const auto& http_errors = boost::system::error_code(http::error::bad_method).category();
  if (ec.category() == http_errors && ec != http::error::end_of_stream &&
      ec != http::error::partial_message)
    return refuse(h, 400, "bad request");
  if (ec) return;  // the client went away or stayed silent
  try {
    if (req.method() == http::verb::get) return h.do_GET();
    if (req.method() == http::verb::post) return h.do_POST();
    refuse(h, 501, "not implemented");
  } catch (const std::exception& e) {
    // Unexpected: no answer, a report, and the server serves on.
    report_failure(req, e);
  }
}

}  // namespace

HttpServer::HttpServer(Backend& backend, unsigned short port)
    : backend_(backend), acceptor_(io_) {
  const tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), port);
  acceptor_.open(endpoint.protocol());
  acceptor_.set_option(tcp::acceptor::reuse_address(true));
  acceptor_.bind(endpoint);
  acceptor_.listen(asio::socket_base::max_listen_connections);
  port_ = acceptor_.local_endpoint().port();
  if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0)
    throw std::system_error(errno, std::generic_category(), "pipe");
}

HttpServer::~HttpServer() {
  ::close(wake_[0]);
  ::close(wake_[1]);
}

void HttpServer::stop() {
  const char byte = 1;
  [[maybe_unused]] const auto n = ::write(wake_[1], &byte, 1);
}

void HttpServer::serve() {
  for (;;) {
    pollfd fds[2] = {{acceptor_.native_handle(), POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;  // EINTR
    if (fds[1].revents) return;
    boost::system::error_code ec;
    tcp::socket socket(io_);
    acceptor_.accept(socket, ec);
    if (ec) continue;
    // Each connection thread owns its socket on an I/O context of its own, so nothing it
    // holds can outlive this server's context.
    std::thread([&backend = backend_, port = port_, fd = socket.release()] {
      asio::io_context io;
      serve_connection(backend, tcp::socket(io, tcp::v4(), fd), port);
    }).detach();
  }
}

}  // namespace vantorel::server
