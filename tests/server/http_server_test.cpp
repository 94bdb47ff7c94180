// Stopping the HTTP server in-process: before it serves, twice, and while a connection is
// still arriving; serve() returns promptly each time. An answer still being made goes on after.

#include "server/http_server.hpp"
#include "server/backend.hpp"
#include "testkit/fake_http.hpp"
#include "testkit/testkit.hpp"

#include <boost/asio/connect.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <future>

namespace vantorel::server {
namespace {

using namespace std::chrono_literals;

TEST(HttpServerStop, BeforeServingTwiceOrWithAConnectionArriving_ServeReturnsPromptly) {
  testkit::TempDir home;
  Settings settings;
  settings.here = settings.home = home.path();
  const auto backend = std::make_shared<Backend>(settings);
  struct Case {
    const char* what;
    int stops_before;
    bool connection;
  };
  for (const Case c : {Case{"stopped before serving", 1, false}, Case{"stopped twice", 2, false},
                       Case{"a silent connection arriving", 0, true}}) {
    SCOPED_TRACE(c.what);
    HttpServer server(backend, 0);
    for (int i = 0; i < c.stops_before; ++i) server.stop();
    auto serving = std::async(std::launch::async, [&] { server.serve(); });
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket silent(io);
    if (c.connection) {
      silent.connect({boost::asio::ip::make_address_v4("127.0.0.1"), server.port()});
      std::this_thread::sleep_for(100ms);
      server.stop();
    }
    EXPECT_EQ(serving.wait_for(5s), std::future_status::ready);
  }
}

// The server stopped and its owner let go of the back end while a link preview was still
// waiting for its page: the answer is made all the same, with the back end it still uses.
TEST(HttpServerStop, AnswerStillBeingMade_GoesOnWithTheBackEndAfterTheServerAndItsOwnerAreGone) {
  testkit::TempDir home;
  testkit::FakeHttp web;
  web.script(
      {testkit::FakeReply{200, "<title>遅いページ</title>", {{"Content-Type", "text/html"}}, 1s}});
  Settings settings;
  settings.here = settings.home = home.path();
  auto backend = std::make_shared<Backend>(settings);
  auto server = std::make_unique<HttpServer>(backend, 0);
  auto serving = std::async(std::launch::async, [&] { server->serve(); });
  const auto address = web.base_url() + "/slow";
  auto answer = std::async(std::launch::async, [&, port = server->port()] {
    return testkit::request(port, "POST", "/api/link", {}, R"({"url": ")" + address + R"("})");
  });
  for (int i = 0; web.count() == 0 && i < 1000; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(web.count(), 1u) << "the page was never asked for";
  server->stop();
  serving.get();
  server.reset();
  backend.reset();
  const auto reply = answer.get();
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.json().at("title"), "遅いページ");
}

}  // namespace
}  // namespace vantorel::server
