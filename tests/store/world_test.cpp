#include "store/world.hpp"

#include "testkit/testkit.hpp"

#include <gtest/gtest.h>

namespace vantorel::store {
namespace {

TEST(World, WorldIdRule) {
  struct Case {
    std::string ctx;
    const char* id;
  };
  const Case cases[] = {
      {"", "main"},
      {"main", "main"},
      {"Main", "Main"},
      {"w2024_x-1", "w2024_x-1"},
      {std::string(40, 'a'), nullptr},
      {std::string(41, 'a'), "main"},
      {"a.b", "main"},
      {"a/b", "main"},
      {"a b", "main"},
      {"世界", "main"},
      {"..", "main"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ctx);
    CTX.world = c.ctx;
    EXPECT_EQ(world_id(), c.id ? c.id : c.ctx);
  }
  CTX.world.clear();
}

TEST(World, LoadMissingGivesNamedEmptyWorldAndWritesNothing) {
  testkit::TempDir dir;
  const Worlds worlds(dir / "home" / "nested");  // parents are created
  EXPECT_EQ(
      core::write_compact_json(worlds.load("main")),
      R"({"name": "最初の世界", "nodes": {"root": {"id": "root", "parent": null, "title": "はじまり", "x": 0, "y": 0}}, "links": []})");
  EXPECT_EQ(worlds.load("w1").at("name"), "新しい世界");
  EXPECT_FALSE(fs::exists(worlds.main_file()));
  EXPECT_FALSE(fs::exists(worlds.worlds_folder()));
}

TEST(World, LoadDamagedFileThrows) {
  testkit::TempDir dir;
  const Worlds worlds(dir.path());
  testkit::write_text(worlds.main_file(), "{\"name\": ");
  EXPECT_THROW(worlds.load("main"), store::UnreadableWorld);
  EXPECT_EQ(testkit::read_text(worlds.main_file()), "{\"name\": ");
}

TEST(World, TopicCount) {
  EXPECT_EQ(topic_count(empty_world("x")), 0);
  EXPECT_EQ(topic_count(core::parse_json(R"({"nodes": {"root": {}, "a": {}, "b": {}}})")), 2);
  EXPECT_EQ(topic_count(core::parse_json(R"({"name": "no nodes"})")), -1);
}

}  // namespace
}  // namespace vantorel::store
