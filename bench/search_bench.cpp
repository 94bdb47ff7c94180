// Searching across worlds on a data home of several generated 20,000-topic worlds: the first
// search, which reads and folds every world, and the searches after it, which use the kept
// texts; each for a word found in every world (the answer cut at its limit) and for one found
// nowhere (every text looked at). The kept bytes are reported beside the times.

#include "core/files.hpp"
#include "core/json.hpp"
#include "make_world.hpp"
#include "store/search.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace vantorel;

constexpr int WORLDS = 4;

struct Home {
  fs::path path;
  std::unique_ptr<store::Worlds> worlds;

  Home() {
    std::string pattern = (fs::temp_directory_path() / "vantorel-search-bench-XXXXXX").string();
    path = ::mkdtemp(pattern.data());
    worlds = std::make_unique<store::Worlds>(path);
    for (int i = 0; i < WORLDS; ++i) {
      const auto id = i == 0 ? std::string("main") : "w" + std::to_string(i);
      fs::create_directories(worlds->data_path(id).parent_path());
      const auto world = bench::make_world(bench::DEFAULT_TOPICS, bench::DEFAULT_SEED + i);
      core::write_file_synced(worlds->data_path(id), core::write_world_json(world));
    }
  }
  ~Home() { fs::remove_all(path); }
};

Home& home() {
  static Home h;
  return h;
}

constexpr const char* COMMON = "会議";
constexpr const char* NOWHERE = "見つからない言葉";

void BM_FirstSearch(benchmark::State& state, const char* query) {
  for (auto _ : state) {
    store::Search search(*home().worlds);
    benchmark::DoNotOptimize(search.find(query, ""));
    state.counters["kept_MB"] = static_cast<double>(search.kept_bytes()) / (1 << 20);
  }
}

void BM_KeptSearch(benchmark::State& state, const char* query) {
  store::Search search(*home().worlds);
  search.find(NOWHERE, "");
  for (auto _ : state) benchmark::DoNotOptimize(search.find(query, ""));
  state.counters["kept_MB"] = static_cast<double>(search.kept_bytes()) / (1 << 20);
}

BENCHMARK_CAPTURE(BM_FirstSearch, nowhere, NOWHERE)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_KeptSearch, common, COMMON)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_KeptSearch, nowhere, NOWHERE)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
