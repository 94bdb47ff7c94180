// Saving through HTTP on a generated 20,000-topic world: a one-topic patch, a whole-document
// save and GET /api/rev, each request timed alone (median and 95th percentile over the
// repetitions); beside them the raw cost of writing the same bytes with fsync on this disk.
// The server runs in this process on a real loopback socket, with a temporary data home.

#include "core/files.hpp"
#include "core/json.hpp"
#include "make_world.hpp"
#include "server/backend.hpp"
#include "server/http_server.hpp"

#include <benchmark/benchmark.h>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace {

namespace fs = std::filesystem;
namespace http = boost::beast::http;
namespace json = boost::json;
using namespace vantorel;

struct Bench {
  fs::path home;
  std::shared_ptr<server::Backend> backend;
  std::unique_ptr<server::HttpServer> http;
  std::string world_text;
  std::int64_t rev = 0;

  Bench() {
    std::string pattern = (fs::temp_directory_path() / "vantorel-bench-XXXXXX").string();
    home = ::mkdtemp(pattern.data());
    const auto world = bench::make_world();
    world_text = core::write_world_json(world);
    core::write_file_synced(home / "data.json", world_text);
    server::Settings settings;
    settings.here = home;
    settings.home = home;
    backend = std::make_shared<server::Backend>(settings);
    http = std::make_unique<server::HttpServer>(backend, 0);
    std::thread([this] { http->serve(); }).detach();
    rev = core::parse_json(request("GET", "/api/rev", "")).at("rev").as_int64();
  }

  std::string request(const char* method, const char* target, const std::string& body) {
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket socket(io);
    socket.connect({boost::asio::ip::make_address_v4("127.0.0.1"), http->port()});
    http::request<http::string_body> req(http::string_to_verb(method), target, 10);
    req.set(http::field::host, "127.0.0.1");
    req.set("X-World", "main");
    req.body() = body;
    req.prepare_payload();
    http::write(socket, req);
    boost::beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    parser.body_limit(1u << 30);
    http::read(socket, buffer, parser);
    return parser.get().body();
  }
};

Bench& bench_state() {
  static Bench b;
  return b;
}

double percentile(const std::vector<double>& v, double p) {
  auto sorted = v;
  std::sort(sorted.begin(), sorted.end());
  return sorted[static_cast<std::size_t>(p * static_cast<double>(sorted.size() - 1))];
}

void per_request(benchmark::internal::Benchmark* b) {
  b->Iterations(1)
      ->Repetitions(60)
      ->ReportAggregatesOnly(true)
      ->Unit(benchmark::kMillisecond)
      ->ComputeStatistics("p95", [](const std::vector<double>& v) { return percentile(v, 0.95); })
      ->UseRealTime();
}

void BM_PatchOneTopic(benchmark::State& state) {
  auto& b = bench_state();
  for (auto _ : state) {
    const std::string patch =
        "{\"base\": " + std::to_string(b.rev) +
        ", \"nodes\": {\"bench1\": {\"id\": \"bench1\", \"parent\": \"root\", "
        "\"title\": \"計測 " +
        std::to_string(b.rev) + "\", \"x\": 1.5, \"y\": 2.5}}}";
    b.rev = core::parse_json(b.request("POST", "/api/data/patch", patch)).at("rev").as_int64();
  }
}
BENCHMARK(BM_PatchOneTopic)->Apply(per_request);

void BM_WholeSave(benchmark::State& state) {
  auto& b = bench_state();
  for (auto _ : state)
    b.rev = core::parse_json(b.request("POST", "/api/data", b.world_text)).at("rev").as_int64();
}
BENCHMARK(BM_WholeSave)->Apply(per_request);

void BM_Rev(benchmark::State& state) {
  auto& b = bench_state();
  for (auto _ : state) benchmark::DoNotOptimize(b.request("GET", "/api/rev", ""));
}
BENCHMARK(BM_Rev)->Apply(per_request);

// The physical floor: the same number of bytes written to a new file and flushed, renamed
// over the old one and the folder flushed.
void BM_RawWriteWithFsync(benchmark::State& state) {
  auto& b = bench_state();
  for (auto _ : state) core::replace_file(b.home / "raw.json", b.home / "raw.tmp", b.world_text);
}
BENCHMARK(BM_RawWriteWithFsync)->Apply(per_request);

}  // namespace

BENCHMARK_MAIN();
