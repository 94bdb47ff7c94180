/*
 * Tests the rule for world ids, loading a world whose file is missing or damaged, and counting
 * topics.
 */
#include "store/world.hpp"

#include "testkit/testkit.hpp"

#include <gtest/gtest.h>

namespace vantorel::store {
namespace {

TEST(World, WorldIdRule) {
  // Accepted ids are 1 to 40 characters of ASCII letters, digits, '_' and '-'. Dots, slashes,
  // spaces, non-ASCII text, ".." and the empty id are refused.
  const std::pair<std::string, bool> cases[] = {
      {"", false},
      {"main", true},
      {"Main", true},
      {"w2024_x-1", true},
      {std::string(40, 'a'), true},
      {std::string(41, 'a'), false},
      {"a.b", false},
      {"a/b", false},
      {"a b", false},
      {"世界", false},
      {"..", false},
  };
  for (const auto& [id, valid] : cases) EXPECT_EQ(is_world_id(id), valid) << id;
}

TEST(World, LoadMissingGivesNamedEmptyWorldAndWritesNothing) {
  testkit::TempDir dir;
  const Worlds worlds(dir / "home" / "nested");  // parents are created
  // A missing main world loads as a named world holding only a root at 0,0. Other ids get a
  // different default name, and nothing is created on disk.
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
  // A damaged file throws UnreadableWorld and is left exactly as it was.
  EXPECT_THROW(worlds.load("main"), store::UnreadableWorld);
  EXPECT_EQ(testkit::read_text(worlds.main_file()), "{\"name\": ");
}

TEST(World, TopicCount) {
  EXPECT_EQ(topic_count(empty_world("x")), 0);
  // The root is not counted, and a document without "nodes" gives -1.
  EXPECT_EQ(topic_count(core::parse_json(R"({"nodes": {"root": {}, "a": {}, "b": {}}})")), 2);
  EXPECT_EQ(topic_count(core::parse_json(R"({"name": "no nodes"})")), -1);
}

}  // namespace
}  // namespace vantorel::store
