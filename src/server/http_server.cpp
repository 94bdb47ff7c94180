#include "server/http_server.hpp"

#include "core/files.hpp"
#include "server/handler.hpp"

#include <boost/asio/post.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

namespace vantorel::server {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;
using boost::system::error_code;

// A connection whose request is still arriving.
struct HttpServer::Arrival {
  explicit Arrival(tcp::socket socket) : stream(std::move(socket)) { limit_request(parser); }
  beast::tcp_stream stream;
  beast::flat_buffer buffer;
  RequestParser parser;
  bool giving_way = false;
};

namespace {

// Answers a request the HTTP layer refuses before any route sees it.
void refuse(H& h, core::FailureKind kind, core::FailureCode code, std::string message) {
  h.answer(core::Failure{kind, code, std::move(message)});
}

void report_failure(const Request& req, const std::exception& e,
                    const char* how = "without an answer") {
  std::fprintf(stderr, "Vantorel: %s %s failed %s: %s\n", std::string(req.method_string()).c_str(),
               std::string(req.target()).c_str(), how, e.what());
  std::fflush(stderr);
}

// Handles what arrived (read_error: how the reading ended) into at most one answer.
void handle(H& h, const Request& req, error_code read_error) {
  if (refused(h, read_error)) return;
  try {
    if (req.method() == http::verb::get) return h.do_GET();
    h.do_POST();
  } catch (const std::system_error& e) {
    // A full, read-only or refusing disk met by a change: the person is told what the disk
    // did (nothing was changed, the page keeps its changes and tries again).
    const auto cause = core::disk_failure(e.code());
    if (!cause || req.method() != http::verb::post) return report_failure(req, e);
    report_failure(req, e, "on the disk");
    refuse(h, core::FailureKind::disk, core::FailureCode::disk, "保存できませんでした: " + *cause);
  } catch (const std::exception& e) {
    // Unexpected: no answer, a report, and the server serves on.
    report_failure(req, e);
  }
}

// Answers a connection on a thread of its own, with an I/O context of its own so that
// nothing it holds can outlive the server's. The answer must be taken within the deadline
// too: a client that does not read cannot hold the thread.
void answer(Backend& backend, int fd, unsigned short port, const Request& req,
            error_code read_error) {
  asio::io_context io;
  beast::tcp_stream stream(tcp::socket(io, tcp::v4(), fd));
  H h(backend, req, port);
  handle(h, req, read_error);
  if (!h.response()) return;
  stream.expires_after(std::chrono::seconds(READ_TIMEOUT_SECONDS));
  http::async_write(stream, *h.response(),
                    [](error_code, std::size_t) {});  // a client gone needs nothing
  io.run();
}

}  // namespace

void limit_request(RequestParser& parser) {
  parser.body_limit(BODY_LIMIT);
  parser.header_limit(HEADER_LIMIT);
}

bool answerable(error_code ec) {
  if (!ec) return true;
  const auto& http_errors = error_code(http::error::bad_method).category();
  return ec.category() == http_errors && ec != http::error::end_of_stream &&
         ec != http::error::partial_message;
}

bool refused(H& h, error_code read_error) {
  using core::FailureCode;
  using core::FailureKind;
  const auto method = h.request().method();
  if (read_error == http::error::body_limit)
    refuse(h, FailureKind::too_large, FailureCode::too_large, "リクエストが大きすぎます");
  else if (read_error)
    refuse(h, FailureKind::invalid, FailureCode::invalid_request, "bad request");
  else if (method != http::verb::get && method != http::verb::post)
    refuse(h, FailureKind::not_implemented, FailureCode::not_implemented, "not implemented");
  else
    return false;
  return true;
}

HttpServer::HttpServer(std::shared_ptr<Backend> backend, unsigned short port)
    : backend_(std::move(backend)), acceptor_(io_) {
  const tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), port);
  acceptor_.open(endpoint.protocol());
  acceptor_.set_option(tcp::acceptor::reuse_address(true));
  acceptor_.bind(endpoint);
  acceptor_.listen(asio::socket_base::max_listen_connections);
  port_ = acceptor_.local_endpoint().port();
}

HttpServer::~HttpServer() = default;

void HttpServer::stop() {
  asio::post(io_, [this] {
    if (stopping_) return;  // a second stop must not cut short the first one's last run
    stopping_ = true;
    io_.stop();
  });
}

void HttpServer::serve() {
  accept_next();
  io_.run();
  // Let every pending operation end before the connections it reads into are gone; nothing
  // new is begun meanwhile.
  acceptor_.close();
  pause_.cancel();
  for (Arrival& a : arriving_) a.stream.close();
  io_.restart();
  io_.run();
}

void HttpServer::accept_next() {
  acceptor_.async_accept([this](error_code ec, tcp::socket socket) {
    if (stopping_ || ec == asio::error::operation_aborted) return;
    if (!ec) {
      admit(std::move(socket));
      return accept_next();
    }
    // Out of descriptors or a similar passing trouble: try again shortly instead of spinning.
    pause_.expires_after(std::chrono::milliseconds(100));
    pause_.async_wait([this](error_code) {
      if (!stopping_) accept_next();
    });
  });
}

void HttpServer::admit(tcp::socket socket) {
  if (reading_ + *answering_ >= MAX_CONNECTIONS) {
    auto longest = std::find_if(arriving_.begin(), arriving_.end(),
                                [](const Arrival& a) { return !a.giving_way; });
    if (longest == arriving_.end()) return;  // every place is taken by a request being answered
    longest->giving_way = true;
    longest->stream.socket().close();
    --reading_;
  }
  auto arrival = arriving_.emplace(arriving_.end(), std::move(socket));
  ++reading_;
  arrival->stream.expires_after(std::chrono::seconds(READ_TIMEOUT_SECONDS));
  http::async_read(arrival->stream, arrival->buffer, arrival->parser,
                   [this, arrival](error_code ec, std::size_t) { arrived(arrival, ec); });
}

void HttpServer::arrived(std::list<Arrival>::iterator arrival, error_code ec) {
  if (!arrival->giving_way) --reading_;
  if (!arrival->giving_way && !stopping_ && answerable(ec)) {
    const int fd = arrival->stream.release_socket().release();
    ++*answering_;
    try {
      std::thread([backend = backend_, port = port_, answering = answering_, fd,
                   req = arrival->parser.release(), ec] {
        answer(*backend, fd, port, req, ec);
        --*answering;
      }).detach();
    } catch (const std::system_error&) {
      // No thread to be had: the connection goes unanswered, the server serves on.
      core::close_descriptor(fd);
      --*answering_;
    }
  }
  arriving_.erase(arrival);
}

}  // namespace vantorel::server
