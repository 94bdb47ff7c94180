// The request frame of the stand-alone server, end to end over a real socket: the answer's
// header block, the origin guard, methods, malformed and oversized requests, failures without
// an answer, and the server process's start and stop.

#include "core/json.hpp"
#include "server/http_server.hpp"
#include "testkit/testkit.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace json = boost::json;
using testkit::Reply;

class Frame : public ::testing::Test {
 protected:
  std::string port_text() const { return std::to_string(server.port()); }
  // The host and port the client dialled, as a browser on this machine would send it.
  std::string own_host() const { return "127.0.0.1:" + port_text(); }

  testkit::TempDir home;
  testkit::Server server{home.path()};
};

json::value J(std::string_view text) {
  return vantorel::core::parse_json(text);
}

const json::value& forbidden() {
  static const json::value v = J(R"({"error": "forbidden", "code": "forbidden"})");
  return v;
}

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// GET /api/data with exactly the given Host line (none at all for nullopt) and extra lines.
Reply get_data_with_host(unsigned short port, const std::optional<std::string>& host,
                         const std::string& extra_lines = "") {
  std::string text = "GET /api/data HTTP/1.1\r\n";
  if (host) text += "Host: " + *host + "\r\n";
  return testkit::raw_request(port, text + extra_lines + "\r\n");
}

// A connection of the test's own, for what raw_request cannot do: stay silent, or end the
// sending side before the declared body has arrived.
class Connection {
 public:
  explicit Connection(unsigned short port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
      throw std::runtime_error("cannot connect");
    const timeval timeout{10, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  }
  ~Connection() { ::close(fd_); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  void send_all(const std::string& bytes) {
    for (std::size_t sent = 0; sent < bytes.size();) {
      const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return;
      sent += static_cast<std::size_t>(n);
    }
  }
  void end_sending() { ::shutdown(fd_, SHUT_WR); }
  // Waits for the server to close this connection, sending `drip` a byte at a time every
  // `every` meanwhile. The seconds it took, or nullopt when the server answered instead or kept
  // the connection open past `limit`.
  std::optional<double> seconds_until_closed(std::string_view drip, std::chrono::seconds every,
                                             std::chrono::seconds limit) {
    const auto start = std::chrono::steady_clock::now();
    for (auto next = start + every; std::chrono::steady_clock::now() - start < limit;) {
      pollfd p{fd_, POLLIN, 0};
      const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(
          next - std::chrono::steady_clock::now());
      if (::poll(&p, 1, static_cast<int>(std::max<long>(wait.count(), 0))) > 0) {
        char c;
        if (::recv(fd_, &c, 1, 0) > 0) return std::nullopt;
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      }
      if (std::chrono::steady_clock::now() >= next) {
        if (!drip.empty()) send_all(std::string(1, drip.front())), drip.remove_prefix(1);
        next += every;
      }
    }
    return std::nullopt;
  }
  // Everything until the server closes (10 s at most).
  std::string read_all() {
    std::string raw;
    char buf[4096];
    for (ssize_t n; (n = ::recv(fd_, buf, sizeof buf, 0)) > 0;)
      raw.append(buf, static_cast<std::size_t>(n));
    return raw;
  }

 private:
  int fd_;
};

// ---------------------------------------------------------------------------------------------
// The answer's frame

TEST_F(Frame, EveryAnswer_Http10WithFixedHeaderOrderAndNoStore) {
  const std::string host = "Host: " + own_host() + "\r\n";
  struct Case {
    const char* what;
    std::string bytes;
    int status;
    const char* code;  // of a failure; nullptr for an answer
  };
  const std::vector<Case> cases = {
      {"json", "GET /api/data HTTP/1.1\r\n" + host + "\r\n", 200, nullptr},
      {"page", "GET / HTTP/1.1\r\n" + host + "\r\n", 200, nullptr},
      {"forbidden", "GET /api/data HTTP/1.1\r\nHost: evil.test\r\n\r\n", 403, "forbidden"},
      {"not found", "GET /nowhere HTTP/1.1\r\n" + host + "\r\n", 404, "not_found"},
      {"not implemented", "PUT /api/data HTTP/1.1\r\n" + host + "\r\n", 501, "not_implemented"},
      {"too large", "POST /api/data HTTP/1.1\r\n" + host + "Content-Length: 268435457\r\n\r\n", 413,
       "too_large"},
      {"malformed", "GET /api/data\r\n\r\n", 400, "invalid_request"},
  };
  const std::regex date(
      R"((Mon|Tue|Wed|Thu|Fri|Sat|Sun), \d\d (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) \d{4} \d\d:\d\d:\d\d GMT)");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Reply r = testkit::raw_request(server.port(), c.bytes);
    ASSERT_TRUE(r.answered);
    EXPECT_EQ(r.raw.substr(0, 13), "HTTP/1.0 " + std::to_string(c.status) + " ");
    std::vector<std::string> names;
    for (const auto& h : r.headers) names.push_back(lower(h.first));
    EXPECT_EQ(names, (std::vector<std::string>{"server", "date", "content-type", "content-length",
                                               "cache-control"}));
    EXPECT_TRUE(std::regex_match(r.header("Date"), date)) << r.header("Date");
    EXPECT_EQ(r.header("Content-Length"), std::to_string(r.body.size()));
    EXPECT_EQ(r.header("Cache-Control"), "no-store");
    if (c.code) {
      EXPECT_EQ(r.json().at("code"), c.code);
    }
  }
}

TEST_F(Frame, ContentLength_JapaneseAnswer_CountsBytesNotCharacters) {
  const Reply r = server.get("/api/data");
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.header("Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(r.json().at("name"), "最初の世界");
  // "最初の世界" alone is 15 bytes but 5 characters, so a character count falls short.
  EXPECT_EQ(r.header("Content-Length"), std::to_string(r.body.size()));
}

// ---------------------------------------------------------------------------------------------
// Origin guard

TEST_F(Frame, Guard_HostDecidedByNameBeforeLastColon) {
  struct Case {
    std::optional<std::string> host;
    bool passes;
  };
  const std::vector<Case> cases = {
      {"LOCALHOST:1", true},
      {"[127.0.0.1]:8765", true},
      {"localhost", true},
      {"127.0.0.1:1", true},
      {"LocalHost:" + port_text(), true},
      {std::nullopt, false},
      {"", false},
      {"[::1]:8765", false},
      {"192.168.1.5:8765", false},
      {"evil.test", false},
      {"localhost.evil.test", false},
      {"localhost@evil.test", false},
      {"evil.test:localhost", false},
      {"0.0.0.0:8765", false},
      {"127.1:8765", false},
      {"2130706433:8765", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host ? "Host: \"" + *c.host + "\"" : std::string("no Host"));
    const Reply r = get_data_with_host(server.port(), c.host);
    if (c.passes) {
      EXPECT_EQ(r.status, 200);
      EXPECT_EQ(r.json().at("name"), "最初の世界");
    } else {
      EXPECT_EQ(r.status, 403);
      EXPECT_EQ(r.json(), forbidden());
    }
  }
}

TEST_F(Frame, Guard_OriginNeedsLoopbackNameAndExactlyThisPort) {
  const std::string port = port_text();
  const std::string other = std::to_string(server.port() == 65535 ? 65534 : server.port() + 1);
  struct Case {
    std::string origin;
    bool passes;
  };
  const std::vector<Case> cases = {
      {"null", true},
      {"", true},  // present but empty: not compared
      {"http://127.0.0.1:" + port, true},
      {"https://localhost:" + port, true},
      {"http://localhost", false},
      {"http://localhost:", false},
      {"http://127.0.0.1:" + other, false},
      {"http://localhost:" + port + ".evil.test", false},
      {"http://evil.test:" + port, false},
      {"http://[::1]:" + port, false},
      {"http://localhost.evil.test:" + port, false},
      {"http://127.0.0.1:" + port + "0", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("Origin: \"" + c.origin + "\"");
    const Reply r = get_data_with_host(server.port(), own_host(), "Origin: " + c.origin + "\r\n");
    if (c.passes) {
      EXPECT_EQ(r.status, 200);
    } else {
      EXPECT_EQ(r.status, 403);
      EXPECT_EQ(r.json(), forbidden());
    }
  }
}

TEST_F(Frame, Guard_GoodOriginDoesNotRescueBadHost) {
  const Reply r = get_data_with_host(server.port(), "evil.test:" + port_text(),
                                     "Origin: http://127.0.0.1:" + port_text() + "\r\n");
  EXPECT_EQ(r.status, 403);
  EXPECT_EQ(r.json(), forbidden());
}

TEST_F(Frame, Guard_CrossSiteFetchRefusedOnlyForPostToApi) {
  struct Case {
    const char* method;
    const char* target;
    const char* site;
    int status;
  };
  // No route answers POST /api/nothing, so getting past the guard shows as 404 there.
  const std::vector<Case> cases = {
      {"POST", "/api/nothing", "cross-site", 403},  {"POST", "/api/nothing", "same-site", 403},
      {"POST", "/api/nothing", "same-origin", 404}, {"POST", "/api/nothing", "none", 404},
      {"POST", "/api/nothing", "Cross-Site", 404},  // the value is compared exactly
      {"GET", "/api/data", "cross-site", 200},      {"GET", "/api/data", "same-site", 200},
      {"POST", "/index.html", "cross-site", 404},   {"POST", "/api", "cross-site", 404},
      {"POST", "/apix/nothing", "cross-site", 404},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.target + " Sec-Fetch-Site: " + c.site);
    const Reply r = testkit::request(
        server.port(), c.method, c.target,
        {{"Origin", "http://127.0.0.1:" + port_text()}, {"Sec-Fetch-Site", c.site}});
    EXPECT_EQ(r.status, c.status);
    if (c.status == 403) {
      EXPECT_EQ(r.json(), forbidden());
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Methods, malformed and oversized requests

TEST_F(Frame, OtherMethods_NotImplementedBeforeGuard) {
  for (const char* method : {"PUT", "HEAD", "OPTIONS", "DELETE", "PATCH"}) {
    SCOPED_TRACE(method);
    // A foreign Host and Origin: the guard would answer 403 if it ran.
    const Reply r = testkit::request(server.port(), method, "/api/data",
                                     {{"Host", "evil.test"}, {"Origin", "http://evil.test"}});
    EXPECT_EQ(r.status, 501);
  }
}

TEST_F(Frame, MalformedRequest_AnsweredWith4xxAndServerServesOn) {
  const std::string host = "Host: " + own_host() + "\r\n";
  const std::vector<std::string> cases = {
      "GARBAGE\r\n\r\n",
      "GET /api/data\r\n\r\n",
      "GET /api/data HTTP/9\r\n" + host + "\r\n",
      "GET /api/data HTTP/1.1\r\n" + host + "no colon here\r\n\r\n",
      "GET /api/data HTTP/1.1\r\n" + host + "Bad Name: x\r\n\r\n",
      "POST /api/data HTTP/1.1\r\n" + host + "Content-Length: abc\r\n\r\n",
      "POST /api/data HTTP/1.1\r\n" + host + "Content-Length: 99999999999999999999999\r\n\r\n",
      "POST /api/data HTTP/1.1\r\n" + host + "Content-Length: 1\r\nContent-Length: 2\r\n\r\nab",
  };
  for (const auto& bytes : cases) {
    SCOPED_TRACE(bytes);
    const Reply r = testkit::raw_request(server.port(), bytes);
    ASSERT_TRUE(r.answered);
    EXPECT_GE(r.status, 400);
    EXPECT_LT(r.status, 500);
    EXPECT_EQ(server.get("/api/data").status, 200);
  }
}

TEST_F(Frame, DeclaredBodyOverLimit_413BeforeBodyIsSent) {
  // Only the header block is sent: the answer must come without waiting for 256 MiB.
  const Reply r = testkit::raw_request(
      server.port(), "POST /api/data HTTP/1.1\r\nHost: " + own_host() +
                         "\r\nX-World: main\r\nContent-Length: 268435457\r\n\r\n");
  ASSERT_EQ(r.status, 413);
  ASSERT_TRUE(r.json().is_object());
  EXPECT_TRUE(r.json().at("error").is_string());
  EXPECT_FALSE(fs::exists(home / "data.json"));
  EXPECT_EQ(server.get("/api/data").status, 200);
}

TEST_F(Frame, DeclaredBodyAtLimit_NotRefusedAsTooLarge) {
  // Exactly 256 MiB is allowed: the server waits for the body instead of answering 413, and
  // the client giving up part way gets no answer at all.
  Connection c(server.port());
  c.send_all("POST /api/data HTTP/1.1\r\nHost: " + own_host() +
             "\r\nContent-Length: 268435456\r\n\r\n{\"name\":");
  c.end_sending();
  const std::string raw = c.read_all();
  EXPECT_EQ(raw.rfind("HTTP/1.0 413", 0), std::string::npos) << raw;
  EXPECT_EQ(server.get("/api/data").status, 200);
}

TEST_F(Frame, BodyNotJson_NoAnswerNothingSavedAndServerServesOn) {
  for (const char* target : {"/api/data", "/api/data/patch"}) {
    SCOPED_TRACE(target);
    const Reply r = server.post(target, "{\"name\": ", {{"X-World", "main"}});
    EXPECT_FALSE(r.answered) << r.raw;
    EXPECT_FALSE(fs::exists(home / "data.json"));
    EXPECT_EQ(server.get("/api/data").status, 200);
  }
}

TEST_F(Frame, PostWithoutBody_ReadAsEmptyObject) {
  // A body that cannot be read ends without an answer; the whole-document save answers its own
  // refusal of an object without topics, so that answer shows the body became {}.
  for (const std::string length : {"", "Content-Length: 0\r\n"}) {
    SCOPED_TRACE(length.empty() ? "no Content-Length" : length);
    const Reply r =
        testkit::raw_request(server.port(), "POST /api/data HTTP/1.1\r\nHost: " + own_host() +
                                                "\r\nX-World: main\r\n" + length + "\r\n");
    ASSERT_EQ(r.status, 400) << r.raw;
    EXPECT_EQ(r.json(),
              J(R"({"error": "世界のデータとして読み取れませんでした", "code": "not_a_world"})"));
  }
}

TEST(FrameFailure, UnexpectedFailure_NoAnswerReportedAndServerServesOn) {
  testkit::TempDir program_dir;
  testkit::TempDir home;
  const auto program = testkit::install_copy(program_dir.path(), "vantorel-server");
  fs::remove(program_dir / "share" / "vantorel" / "index.html");
  testkit::Server server(home.path(), {}, program);

  const Reply page = server.get("/");
  EXPECT_FALSE(page.answered) << page.raw;
  const std::string err = server.child().err();
  EXPECT_FALSE(err.empty());
  EXPECT_EQ(err.back(), '\n') << err;
  EXPECT_EQ(server.get("/api/data").status, 200);
}

// ---------------------------------------------------------------------------------------------
// The stand-alone process: start line, default port, stop, bad port

// Free for a listener that, like the server, sets SO_REUSEADDR (a TIME_WAIT left by an earlier
// run does not count as in use).
bool port_is_free(unsigned short port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return free;
}

TEST_F(Frame, StartLine_NamesLocalhostAndThePort) {
  const std::string out = server.child().out();
  EXPECT_EQ(out.substr(0, out.find('\n')),
            "Vantorel: http://localhost:" + port_text() + " を開いてください（終了は Ctrl+C）");
}

TEST(StandAlone, WithoutPortVariable_Serves8765) {
  if (!port_is_free(8765)) GTEST_SKIP() << "port 8765 is in use on this machine";
  testkit::TempDir home, logs;
  testkit::Child child({(testkit::bin_dir() / "vantorel-server").string()},
                       {{"KESTREN_DATA", home.path().string()}}, logs.path());
  ASSERT_EQ(child.wait_line(), "Vantorel: http://localhost:8765 を開いてください（終了は Ctrl+C）")
      << child.err();
  EXPECT_EQ(testkit::request(8765, "GET", "/api/data").status, 200);
  child.signal(SIGTERM);
  EXPECT_EQ(child.wait(), 0);
}

TEST_F(Frame, Sigterm_ExitsZeroEvenWithSilentClientConnected) {
  ASSERT_EQ(server.get("/api/data").status, 200);
  Connection silent(server.port());  // its thread waits up to 30 s for a request
  server.child().signal(SIGTERM);
  EXPECT_EQ(server.child().wait(std::chrono::seconds(5)), 0);
}

// The number of threads of a running process.
int threads_of(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
  return -1;
}

// A connection must deliver its whole request within the read deadline of its start, whether
// it sends nothing or a byte now and then; either way it is closed without an answer. An
// answer must be taken within as long again.
class SlowClients : public Frame {};

TEST_F(SlowClients, IdleDrippingAndNotReadingConnections_LetGoAtTheDeadline) {
  using namespace std::chrono_literals;
  // A world whose answer is far larger than what the sockets hold.
  const std::string world = R"({"name": "大きい", "nodes": {"root": {"id": "root", "title": ")" +
                            std::string(16 << 20, 'x') + R"("}}})";
  ASSERT_EQ(server.post("/api/data", world, {{"X-World", "main"}}).status, 200);
  Connection not_reading(server.port());
  not_reading.send_all("GET /api/data HTTP/1.1\r\nHost: " + own_host() + "\r\n\r\n");
  Connection idle(server.port()), dripping(server.port());
  const std::string request = "GET /api/data HTTP/1.1\r\nHost: " + own_host() + "\r\n\r\n";
  auto idle_closed =
      std::async(std::launch::async, [&] { return idle.seconds_until_closed("", 10s, 45s); });
  auto drip_closed = std::async(std::launch::async,
                                [&] { return dripping.seconds_until_closed(request, 10s, 45s); });
  for (auto* closed : {&idle_closed, &drip_closed}) {
    const auto seconds = closed->get();
    ASSERT_TRUE(seconds.has_value());
    EXPECT_GE(*seconds, vantorel::server::READ_TIMEOUT_SECONDS - 1);
    EXPECT_LE(*seconds, vantorel::server::READ_TIMEOUT_SECONDS + 3);
  }
  // By now the answer's deadline has passed too: what reading brings is what the sockets held
  // when the server let go, not the whole answer a writer still waiting would go on to send.
  std::this_thread::sleep_for(3s);
  EXPECT_LT(not_reading.read_all().size(), world.size())
      << "the server was still writing the answer nobody took";
  EXPECT_EQ(server.get("/api/rev").status, 200);
}

TEST_F(Frame, MoreIdleConnectionsThanTheBound_OldestGiveWayAndThePageIsServedOnFewThreads) {
  using namespace std::chrono_literals;
  const std::size_t extra = 20;
  std::vector<std::unique_ptr<Connection>> idle;
  for (std::size_t i = 0; i < vantorel::server::MAX_CONNECTIONS + extra; ++i)
    idle.push_back(std::make_unique<Connection>(server.port()));
  EXPECT_EQ(server.get("/api/data").status, 200);
  EXPECT_LT(threads_of(server.child().pid()), 16);
  // The longest waiting gave way to the newer ones (and to the page's request); the newest
  // are still open.
  for (std::size_t i = 0; i < extra; ++i)
    EXPECT_TRUE(idle[i]->seconds_until_closed("", 1s, 5s).has_value()) << i;
  EXPECT_FALSE(idle.back()->seconds_until_closed("", 1s, 1s).has_value());
}

TEST(StandAlone, SecondServerOnOneDataHomeIsRefused_TheHomeIsFreeOnceTheOwnerIsKilled) {
  testkit::TempDir home, logs;
  const auto start = [&](unsigned short port) {
    return std::make_unique<testkit::Child>(
        std::vector<std::string>{(testkit::bin_dir() / "vantorel-server").string()},
        std::map<std::string, std::string>{{"KESTREN_DATA", home.path().string()},
                                           {"KESTREN_PORT", std::to_string(port)}},
        logs.path());
  };
  const unsigned short port = testkit::free_port();
  auto owner = start(port);
  ASSERT_NE(owner->wait_line().find("http://localhost:"), std::string::npos) << owner->err();

  auto second = start(testkit::free_port());
  EXPECT_EQ(second->wait(), 1);
  EXPECT_EQ(second->err(), "Vantorel: " + home.path().string() +
                               " は、すでにほかの Vantorel が使っています（http://localhost:" +
                               std::to_string(port) + "/）\n");
  EXPECT_EQ(second->out(), "");
  EXPECT_EQ(testkit::request(port, "GET", "/api/data").status, 200) << "the owner serves on";

  owner->signal(SIGKILL);
  owner->wait();
  auto next = start(testkit::free_port());
  EXPECT_NE(next->wait_line().find("http://localhost:"), std::string::npos) << next->err();
  next->signal(SIGTERM);
  EXPECT_EQ(next->wait(), 0);
}

TEST(StandAlone, PortNotANumber_ExitsOneWithOneLineOnStderr) {
  for (const char* port : {"abc", "65536", "8765x"}) {
    SCOPED_TRACE(std::string("KESTREN_PORT=") + port);
    testkit::TempDir home, logs;
    testkit::Child child({(testkit::bin_dir() / "vantorel-server").string()},
                         {{"KESTREN_DATA", home.path().string()}, {"KESTREN_PORT", port}},
                         logs.path());
    EXPECT_EQ(child.wait(), 1);
    const std::string err = child.err();
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_TRUE(!err.empty() && err.back() == '\n') << err;
    EXPECT_EQ(child.out(), "");
  }
}

}  // namespace
