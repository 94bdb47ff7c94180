// Stopping the HTTP server in-process: before it serves, twice, and while a connection is
// still arriving; serve() returns promptly each time.

#include "server/backend.hpp"
#include "server/http_server.hpp"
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
  Backend backend(settings);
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

}  // namespace
}  // namespace vantorel::server
