// What a sync tool brings is taken in by the back end while nobody asks: a conflict copy beside
// a world is joined in and put aside, and a world replaced from outside gets its new revision.
#include "core/json.hpp"
#include "testkit/sync_pair.hpp"
#include "testkit/testkit.hpp"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(Arrivals, ACopyIsJoinedInWithoutARequest) {
  testkit::TempDir dir;
  const auto home = dir / "data";
  testkit::write_text(home / "worlds" / "w1.json",
                      R"({"name": "旅", "nodes": {"root": {"title": "r"}}, "rev": 2})");
  testkit::Server server(home);
  ASSERT_EQ(server.get("/api/rev", {{"X-World", "w1"}}).json().at("rev"), 2);

  const auto copy = home / "worlds" / "w1.sync-conflict-20261217-101500-ABCDEF1.json";
  testkit::write_text(
      copy,
      R"({"name": "旅", "nodes": {"root": {"title": "r"}, "k": {"title": "京都"}}, "rev": 2})");
  EXPECT_TRUE(testkit::eventually([&] { return !fs::exists(copy); }, 10s))
      << "the copy stays beside the world";
  const auto stored = vantorel::core::parse_json(testkit::read_text(home / "worlds" / "w1.json"));
  EXPECT_EQ(stored.at("nodes").at("k").at("title"), "京都");
  EXPECT_EQ(server.get("/api/rev", {{"X-World", "w1"}}).json().at("rev"), 3);
}

}  // namespace
