/*
 * Checks join_worlds, a three-way merge of two versions of a world against an optional common
 * base. Each case builds world objects from node text, joins a kept side with an other side, and
 * compares the joined nodes and the held topics in compact JSON. The cases cover topic-by-topic
 * choices, field-by-field joins within one topic, and posts joined in time order. They also cover
 * links taken as a set, and a predicate that marks a kept topic as only lagging behind.
 */
#include "store/merge.hpp"

#include "core/json.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantorel::store {
namespace {

using core::parse_json;
using core::write_compact_json;

json::object world(const std::string& nodes, const std::string& rest = "") {
  // The rest argument is spliced in before "nodes", so it must end with ", ". Every world is named
  // w unless a test changes it.
  return parse_json(R"({"name": "w", )" + rest + R"("nodes": {)" + nodes + "}}").as_object();
}

TEST(JoinWorlds, TopicByTopicAgainstTheBase) {
  struct Case {
    const char* what;
    std::string base, kept, other;  // the nodes of each side
    std::string joined, held;       // the joined nodes and the held topics
  };
  const std::string a1 = R"("a": {"title": "A"})", a2 = R"("a": {"title": "A2"})",
                    b1 = R"("b": {"title": "B"})";
  // Each case changes what the base-to-side difference is, and the joined nodes follow from it. In
  // the posts case, "gone" was dropped on the kept side, "here" was added on the kept side and
  // "there" on the other. In the fields case, updated changed on both sides (5 to 9 and 5 to 8),
  // yet the joined topic takes 9 with nothing held.
  const std::vector<Case> cases = {
      {"only the other side changed", a1, a1, a2, R"({"a": {"title": "A2"}})", "{}"},
      {"only the kept side changed", a1, a2, a1, R"({"a": {"title": "A2"}})", "{}"},
      {"each side changed another topic", a1 + "," + b1, a2 + "," + b1,
       a1 + R"(, "b": {"title": "B2"})", R"({"a": {"title": "A2"}, "b": {"title": "B2"}})", "{}"},
      {"a deletion with no change on the other side deletes", a1 + "," + b1, a1 + "," + b1, b1,
       R"({"b": {"title": "B"}})", "{}"},
      {"a deletion never wins over a change", a1 + "," + b1, a2 + "," + b1, b1,
       R"({"a": {"title": "A2"}, "b": {"title": "B"}})", "{}"},
      {"a topic added on each side", a1, a1 + "," + b1, a1 + R"(, "c": {"title": "C"})",
       R"({"a": {"title": "A"}, "b": {"title": "B"}, "c": {"title": "C"}})", "{}"},
      {"the same field changed on both sides: the kept value, the other held", a1, a2,
       R"("a": {"title": "A3"})", R"({"a": {"title": "A2"}})", R"({"a": {"title": "A3"}})"},
      {"different fields changed on each side", R"("a": {"title": "A", "x": 1, "updated": 5})",
       R"("a": {"title": "A2", "x": 1, "updated": 9})",
       R"("a": {"title": "A", "x": 7, "updated": 8})",
       R"({"a": {"title": "A2", "x": 7, "updated": 9}})", "{}"},
      {"posts written on both sides, each once in time order",
       R"("a": {"posts": [{"text": "p", "at": 1}, {"text": "gone", "at": 2}]})",
       R"("a": {"posts": [{"text": "p", "at": 1}, {"text": "here", "at": 5}]})",
       R"("a": {"posts": [{"text": "p", "at": 1}, {"text": "gone", "at": 2}, {"text": "there", "at": 3}]})",
       R"({"a": {"posts": [{"text": "p", "at": 1}, {"text": "there", "at": 3}, {"text": "here", "at": 5}]}})",
       "{}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto base = world(c.base);
    // The base is passed by pointer, and a nullptr means there is no base.
    const auto joined = join_worlds(&base, world(c.kept), world(c.other));
    EXPECT_EQ(write_compact_json(joined.doc.at("nodes")), c.joined);
    EXPECT_EQ(write_compact_json(joined.held), c.held);
  }
}

TEST(JoinWorlds, WithoutABaseNothingIsDeleted) {
  const auto joined = join_worlds(
      nullptr, world(R"("a": {"title": "A", "posts": [{"text": "1", "at": 1}]})"),
      world(R"("b": {"title": "B"}, "a": {"title": "A", "posts": [{"text": "2", "at": 2}]})"));
  EXPECT_EQ(
      write_compact_json(joined.doc.at("nodes")),
      R"({"a": {"title": "A", "posts": [{"text": "1", "at": 1}, {"text": "2", "at": 2}]}, "b": {"title": "B"}})");
  // Keys carry an n: prefix for nodes. The join differs from the kept side in a (a post added) and
  // b (new), and from the other side only in a.
  EXPECT_EQ(joined.unlike_kept, (std::set<std::string>{"n:a", "n:b"}));
  EXPECT_EQ(joined.unlike_other, (std::set<std::string>{"n:a"}));
}

TEST(JoinWorlds, LinksAsASet_NameAndRevOfTheKeptSide) {
  const auto base =
      world("", R"("links": [{"a": "1", "b": "2"}, {"a": "2", "b": "3"}], "rev": 3, )");
  const auto kept = world(
      "",
      R"("links": [{"a": "1", "b": "2"}, {"a": "2", "b": "3"}, {"a": "k", "b": "1"}], "rev": 5, )");
  auto other = world("", R"("links": [{"a": "2", "b": "3"}, {"a": "o", "b": "1"}], "rev": 4, )");
  other["name"] = "別の名前";
  const auto joined = join_worlds(&base, kept, other);
  // Link 1-2 was in the base and the kept side, but the other side dropped it, so it is gone. k-1
  // and o-1 were each added on one side and both stay.
  EXPECT_EQ(write_compact_json(joined.doc.at("links")),
            R"([{"a": "2", "b": "3"}, {"a": "k", "b": "1"}, {"a": "o", "b": "1"}])");
  // Only the other side changed the name from the base's w, so its name wins.
  EXPECT_EQ(joined.doc.at("name"), "別の名前");
  // The kept side's rev 5 wins over the other side's 4 and the base's 3.
  EXPECT_EQ(joined.doc.at("rev"), 5);
}

// The kept side holds a version the other side wrote before: it changed nothing there.
TEST(JoinWorlds, AKeptSideThatOnlyLagsBehindChangesNothing) {
  const auto base = world(R"("a": {"title": "A0"})");
  const auto kept = world(R"("a": {"title": "A1"}, "b": {"title": "B"})");
  const auto other = world(R"("a": {"title": "A2"})");
  // The predicate gets the key and both values. When it returns true, the other side's version is
  // taken with nothing held, although both sides changed a from A0.
  const auto lags = [](const std::string& key, const json::value& k, const json::value& o) {
    return key == "n:a" && k.at("title") == "A1" && o.at("title") == "A2";
  };
  const auto joined = join_worlds(&base, kept, other, lags);
  EXPECT_EQ(write_compact_json(joined.doc.at("nodes")),
            R"({"a": {"title": "A2"}, "b": {"title": "B"}})");
  EXPECT_TRUE(joined.held.empty());
}

}  // namespace
}  // namespace vantorel::store
