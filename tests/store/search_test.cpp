/*
 * Tests Search over world files written into a temporary home. Each test writes data files through
 * `world`, then queries through `found`, which flattens the answer into "world/id[snippet]" text
 * with a trailing "+" when `more` is set. The tests check matching across kana and letter case,
 * skipping one world, the shape of a hit, blank queries, the result limit and snippet cutting.
 * They also check that results follow files that are changed, removed or damaged between queries.
 */
#include "store/search.hpp"

#include "core/json.hpp"
#include "testkit/testkit.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantorel::store {
namespace {

using core::parse_json;
using core::write_compact_json;
using testkit::write_text;

// Members initialise in declaration order, and each one uses the one before it: `worlds` needs
// `home`'s path, and `search` needs `worlds`.
class SearchTest : public ::testing::Test {
 protected:
  testkit::TempDir home;
  Worlds worlds{home.path()};
  Search search{worlds};

  // Writes the data file that `worlds` uses for `id`, replacing any earlier content, so a test can
  // change a world between queries.
  void world(const std::string& id, const std::string& json) {
    write_text(worlds.data_path(id), json);
  }

  // "world/id[snippet]" of each hit, and "+" at the end when more were left out.
  std::string found(std::string_view query, std::string_view skip = "") {
    const auto answer = search.find(query, skip);
    std::string out;
    for (const auto& hit : answer.at("hits").as_array()) {
      const auto& h = hit.as_object();
      out += std::string(h.at("world").as_string()) + "/" + std::string(h.at("id").as_string());
      // A hit found by its title has an empty snippet, so only hits found in a post show brackets.
      if (const auto& s = h.at("snippet").as_string(); !s.empty())
        out += "[" + std::string(s) + "]";
      out += " ";
    }
    if (answer.at("more").as_bool()) out += "+";
    return out;
  }
};

TEST_F(SearchTest, FindsTitlesAndPostsInEveryWorldButTheOpenOne_InListOrder) {
  world("main", R"({"name": "仕事", "nodes": {
    "root": {"title": "まんなか"},
    "a": {"title": "会議のメモ\n二行目", "posts": [{"text": "次のカイギは月曜"}]}}})");
  world("w2", R"({"name": "旅行", "nodes": {"root": {"title": "旅"},
    "b": {"title": "", "posts": [{"text": "京都で会議"}, {"text": "会議室"}]}}})");
  world("w1", R"({"nodes": {"root": {"title": "ＫＡＩＧＩ かいぎ"}}})");

  // main/a is found through its post's katakana カイギ, so the snippet is that post. w1/root is found
  // by its title, so it has no snippet.
  EXPECT_EQ(found("かいぎ"), "main/a[次のカイギは月曜] w1/root ");
  // w2/b has two posts that match but gives one hit, and its snippet is the first post.
  EXPECT_EQ(found("会議"), "main/a w2/b[京都で会議] ");
  EXPECT_EQ(found("会議", "main"), "w2/b[京都で会議] ");
  // The full-width lowercase query matches the full-width capitals of w1's title. w2 is skipped,
  // and nothing in main matches.
  EXPECT_EQ(found("ｋａｉｇｉ", "w2"), "w1/root ");

  // Because the title matches, the snippet stays empty even though the node has posts. The title
  // keeps only its first line, "会議のメモ".
  const auto hit = search.find("会議", "w2").at("hits").as_array().at(0).as_object();
  EXPECT_EQ(
      write_compact_json(hit),
      R"({"world": "main", "worldName": "仕事", "id": "a", "title": "会議のメモ", "snippet": ""})");
  const auto untitled = search.find("京都", "").at("hits").as_array().at(0).as_object();
  // An empty title comes back as "（無題）", next to the world's own name.
  EXPECT_EQ(untitled.at("title"), "（無題）");
  EXPECT_EQ(untitled.at("worldName"), "旅行");
  // Skipping "main" hides every node in it, root included.
  EXPECT_EQ(search.find("まんなか", "main").at("hits").as_array().size(), 0u);
}

// Sixty "りんご" topics are more than SEARCH_LIMIT hits. The long post puts 30 'x' before its match
// and 60 'y' after it.
TEST_F(SearchTest, BlankQueries_LongPosts_AndTheLimit) {
  std::string nodes = R"("root": {"title": "r"})";
  for (int i = 0; i < 60; ++i)
    nodes +=
        R"(, "n)" + std::to_string(i) + R"(": {"title": "りんご)" + std::to_string(i) + R"("})";
  const std::string before(30, 'x'), after(60, 'y');
  nodes +=
      R"(, "long": {"title": "t", "posts": [{"text": ")" + before + "みかん" + after + R"("}]})";
  world("main", R"({"nodes": {)" + nodes + "}}");

  // An ASCII space plus an ideographic space counts as blank: no hits and no "+".
  EXPECT_EQ(found(" \u3000"), "");
  // The snippet keeps 20 characters before the match, marked by a leading "…", and 40 after it,
  // with no trailing mark: 30 'x' become "…" plus 20 'x', and 60 'y' become 40 'y'.
  EXPECT_EQ(found("みかん"),
            "main/long[…" + std::string(20, 'x') + "みかん" + std::string(40, 'y') + "] ");
  const auto many = search.find("りんご", "");
  EXPECT_EQ(many.at("hits").as_array().size(), SEARCH_LIMIT);
  EXPECT_TRUE(many.at("more").as_bool());
}

// Folding makes each "㈱" three characters: the snippet is cut where the hit is in the post.
TEST_F(SearchTest, SnippetsAreCutWhereTheHitIsInThePost) {
  std::string marks;
  for (int i = 0; i < 30; ++i) marks += "㈱";
  world("main",
        R"({"nodes": {"root": {"title": "r", "posts": [{"text": ")" + marks + R"(ぶどう"}]}}})");
  // Each "㈱" is 3 UTF-8 bytes, so substr(30) drops 10 marks and keeps 20. That is 20 characters of
  // the post's own text, not 20 folded characters.
  EXPECT_EQ(found("ぶどう"), "main/root[…" + marks.substr(10 * 3) + "ぶどう] ");
}

// kept_bytes is above zero once files have been searched. Later queries must see main's new title,
// drop the removed w1, and pass over w3's unfinished JSON without failing.
TEST_F(SearchTest, FollowsTheFiles_ChangedGoneAndDamaged) {
  world("main", R"({"nodes": {"root": {"title": "古い題"}}})");
  world("w1", R"({"nodes": {"root": {"title": "題"}}})");
  EXPECT_EQ(found("題"), "main/root w1/root ");
  EXPECT_GT(search.kept_bytes(), 0u);

  world("main", R"({"nodes": {"root": {"title": "新しい題です"}}})");
  fs::remove(worlds.data_path("w1"));
  world("w3", R"({"nodes": {)");
  EXPECT_EQ(found("新しい"), "main/root ");
  EXPECT_EQ(found("古い"), "");
  EXPECT_EQ(found("題"), "main/root ");
}

}  // namespace
}  // namespace vantorel::store
