// Throughput of the JSON reader, both writers and the read-while-writing answer form on a generated
// 20,000-topic world (~14 MB).

#include "core/json.hpp"
#include "make_world.hpp"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

namespace {

namespace core = vantorel::core;

struct Fixture {
  boost::json::value world = vantorel::bench::make_world();
  std::string text = core::write_world_json(world);
};

const Fixture& fixture() {
  static const Fixture f;
  return f;
}

void BM_Parse(benchmark::State& state) {
  const auto& text = fixture().text;
  for (auto _ : state) {
    auto v = core::parse_json(text);
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
}

// One of the writers from values to text, over the generated world.
void BM_Write(benchmark::State& state, std::string (*write)(const boost::json::value&)) {
  const auto& world = fixture().world;
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto s = write(world);
    bytes += s.size();
    benchmark::DoNotOptimize(s);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

// The world file rewritten into the answer form while it is read (GET /api/data).
void BM_RewriteCompact(benchmark::State& state) {
  const auto& text = fixture().text;
  for (auto _ : state) {
    auto s = core::compact_json_text(text);
    benchmark::DoNotOptimize(s);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
}

BENCHMARK(BM_Parse)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Write, world_file, core::write_world_json)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Write, compact, core::write_compact_json)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RewriteCompact)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  const auto& f = fixture();
  // A benchmark of a reader that loses data would be meaningless: check the round trip once.
  if (core::parse_json(f.text) != f.world) {
    std::fputs("json_bench: the generated world does not read back equal to itself\n", stderr);
    return 1;
  }
  const auto compact = core::write_compact_json(f.world).size();
  benchmark::AddCustomContext("world_file_bytes", std::to_string(f.text.size()));
  benchmark::AddCustomContext("compact_bytes", std::to_string(compact));
  std::fprintf(stderr, "generated world: %zu bytes world-file form (%.2f MB), %zu bytes compact\n",
               f.text.size(), static_cast<double>(f.text.size()) / 1e6, compact);

  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
