/*
 * Tests splitting a topic's posts into themes: topic_prompt builds the prompt, topic_map_from
 * turns the model's ranges of 1-based post numbers into 0-based idx lists, and topicize asks the
 * "sonnet" model only when a topic has two or more posts. Themes claim posts in answer order, a
 * theme's sub-themes before the theme itself, and each post goes to its first claimant. Themes
 * that claim nothing are dropped unless they keep a sub-theme, and posts nobody claims go to a
 * trailing その他 theme. Links are pairs of indices into that final list.
 */
#include "ai/topicize.hpp"

#include "golden_case.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vantorel::ai {
namespace {

using kit::compact;
using kit::O;
using kit::ScriptedAsk;

TEST(TopicizeGolden, PromptShowsWholeTitleAndNumberedPosts) {
  const auto world = kit::golden_input("posts").at("world");
  kit::expect_golden_case("posts", "topicize",
                          topic_prompt(world.at("nodes").at("chat").as_object()));
}

// One claim case: the number of posts the topic has, the model's answer and the expected topic
// map.
struct ClaimCase {
  const char* name;
  std::size_t posts;
  const char* answer;
  const char* expected;
};

// The rest theme as the expected results spell it.
#define REST(idx) R"({"title": "その他", "idx": )" idx R"(, "subs": []})"

TEST(TopicMapFrom, ClaimsPostNumbersFirstComeFirstServed) {
  // In the second case with six posts, [1.9, 3.2] truncates to posts 1 to 3, positions 0 to 2, and
  // the other readable ranges claim positions 4 and 5, so position 3 alone goes to the rest theme.
  const ClaimCase cases[] = {
      {"a range past the end takes every post; no rest theme", 10,
       R"({"themes": [{"title": "全部", "ranges": [[0, 100]]}]})",
       R"({"themes": [{"title": "全部", "idx": [0,1,2,3,4,5,6,7,8,9], "subs": []}], "links": []})"},
      {"reversed, short and unreadable ranges claim nothing; fractions truncate", 6,
       R"({"themes": [{"title": "t", "ranges": [[5, 3], [4], [1.9, 3.2], ["x", 6], [true, 6], 5,
                                                 "56", [" 5 ", "+5"], [6, 6, "ignored"]]}]})",
       R"({"themes": [{"title": "t", "idx": [0,1,2,4,5], "subs": []}, )" REST(
           "[3]") R"(], "links": []})"},
      {"overlapping themes: the earlier one keeps the shared numbers", 8,
       R"({"themes": [{"title": "A", "ranges": [[1, 5]]}, {"title": "B", "ranges": [[3, 8]]}]})",
       R"({"themes": [{"title": "A", "idx": [0,1,2,3,4], "subs": []},
                      {"title": "B", "idx": [5,6,7], "subs": []}], "links": []})"},
      {"a sub-theme claims before its own theme", 6,
       R"({"themes": [{"title": "T", "ranges": [[1, 4]], "subs": [{"title": "S", "ranges": [[3, 6]]}]}]})",
       R"({"themes": [{"title": "T", "idx": [0,1], "subs": [{"title": "S", "idx": [2,3,4,5]}]}], "links": []})"},
      {"positions come out ascending whatever the range order", 9,
       R"({"themes": [{"title": "t", "ranges": [[8, 9], [1, 2]]}]})",
       R"({"themes": [{"title": "t", "idx": [0,1,7,8], "subs": []}, )" REST(
           "[2,3,4,5,6]") R"(], "links": []})"},
      {"huge and negative ends are clamped to the posts", 3,
       R"({"themes": [{"title": "t", "ranges": [[-5, 1e30]]}]})",
       R"({"themes": [{"title": "t", "idx": [0,1,2], "subs": []}], "links": []})"},
      {"numbers nobody names go to the rest theme", 5,
       R"({"themes": [{"title": "t", "ranges": [[2, 3]]}]})",
       R"({"themes": [{"title": "t", "idx": [1,2], "subs": []}, )" REST(
           "[0,3,4]") R"(], "links": []})"},
      {"a theme of sub-themes only keeps an empty idx; empty sub-themes are dropped", 4,
       R"({"themes": [{"title": "T", "subs": [{"title": "空", "ranges": []}, {"title": "S", "ranges": [[1, 4]]},
                                             {"title": "遅い", "ranges": [[2, 2]]}]}]})",
       R"({"themes": [{"title": "T", "idx": [], "subs": [{"title": "S", "idx": [0,1,2,3]}]}], "links": []})"},
  };
  // Sub-themes in the expected maps carry no subs key, and every map has a links array, empty when
  // the answer gives none.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(compact(topic_map_from(O(c.answer), c.posts)), compact(O(c.expected)));
  }
}

// [[post, post]]. Spelt out as text: `json::array{json::array{a, b}}` is [[a, b]] with g++ but
// a copy of the inner array, [a, b], with clang++.
json::value one_range(int post) {
  const auto n = std::to_string(post);
  return kit::J("[[" + n + ", " + n + "]]");
}

TEST(TopicMapFrom, CapsThemesAtTenAndSubThemesAtEight) {
  json::array themes;
  // Theme i claims only post i, so each kept theme's idx is [i - 1].
  for (int i = 1; i <= 12; ++i)
    themes.push_back(json::object{{"title", std::to_string(i)}, {"ranges", one_range(i)}});
  // The string still takes one of the ten places, so themes 2 to 10 are kept and posts 1, 11 and
  // 12 fall to the rest theme as positions 0, 10 and 11.
  themes[0] = "not a theme, still counted";
  const auto capped = topic_map_from(json::object{{"themes", themes}}, 12);
  const auto& kept = capped.at("themes").as_array();
  ASSERT_EQ(kept.size(), 10u);  // themes 2 to 10, then the rest
  EXPECT_EQ(kept[0].at("title"), "2");
  EXPECT_EQ(compact(kept[9]), compact(O(REST("[0,10,11]"))));

  json::array subs;
  // Nine sub-themes of one untitled theme claim posts 1 to 9; only eight are read, so post 9 is
  // left to the rest theme as position 8.
  for (int i = 1; i <= 9; ++i)
    subs.push_back(json::object{{"title", "s"}, {"ranges", one_range(i)}});
  const auto one =
      topic_map_from(json::object{{"themes", json::array{json::object{{"subs", subs}}}}}, 9);
  EXPECT_EQ(one.at("themes").at(0).at("subs").as_array().size(), 8u);
  EXPECT_EQ(compact(one.at("themes").at(1)), compact(O(REST("[8]"))));
}

// The forty-character title comes through whole; a missing title becomes 話題, while an empty title
// stays empty, a number becomes its text and null becomes empty.
TEST(TopicMapFrom, TitlesAreCutMissingOnesNamed) {
  const auto answer = O(R"({"themes": [
      {"title": "一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十", "ranges": [[1, 1]]},
      {"ranges": [[2, 2]], "subs": [{"ranges": [[3, 3]]}, {"title": "", "ranges": [[4, 4]]}]},
      {"title": 12, "ranges": [[5, 5]]}, {"title": null, "ranges": [[6, 6]]}]})");
  EXPECT_EQ(compact(topic_map_from(answer, 6)), compact(O(R"({"themes": [
      {"title": "一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十", "idx": [0], "subs": []},
      {"title": "話題", "idx": [1], "subs": [{"title": "話題", "idx": [2]}, {"title": "", "idx": [3]}]},
      {"title": "12", "idx": [4], "subs": []}, {"title": "", "idx": [5], "subs": []}], "links": []})")));
}

// None of these answers gives a readable list of themes, ranges or sub-themes, so both posts of a
// two-post topic land in the rest theme and links come back empty.
TEST(TopicMapFrom, WronglyShapedListsCountAsEmpty) {
  for (const auto* answer :
       {R"({})", R"({"themes": "t"})", R"({"themes": {"title": "t"}})", R"({"themes": null})",
        R"({"themes": [{"title": "t", "ranges": {"a": [1, 2]}, "subs": "s"}], "links": 3})",
        R"({"themes": [{"title": "t", "ranges": null, "subs": [{"title": "s", "ranges": 7}]}]})"}) {
    SCOPED_TRACE(answer);
    EXPECT_EQ(compact(topic_map_from(O(answer), 2)),
              compact(O(R"({"themes": [)" REST("[0,1]") R"(], "links": []})")));
  }
}

struct LinkCase {
  const char* name;
  const char* answer;
  const char* links;
};

// Links point at positions in the final list, after themes are dropped and the rest theme is
// added, not at positions in the answer.
TEST(TopicMapFrom, LinksIndexTheFinalThemeList) {
  // Three themes claim posts 1, 2 and 3; with four posts the rest theme is the fourth.
  const LinkCase cases[] = {
      {"self links and indices past the list are dropped; duplicates stay",
       R"({"themes": [{"ranges": [[1,1]]}, {"ranges": [[2,2]]}, {"ranges": [[3,4]]}],
           "links": [[0, 0], [0, 3], [2, 1], [2, 1]]})",
       "[[2,1],[2,1]]"},
      {"the rest theme counts as a theme",
       R"({"themes": [{"ranges": [[1,1]]}, {"ranges": [[2,2]]}, {"ranges": [[3,3]]}],
           "links": [[0, 0], [0, 3], [2, 1], [2, 1]]})",
       "[[0,3],[2,1],[2,1]]"},
      {"a dropped theme shifts the indices without renumbering",
       R"({"themes": [{"ranges": [[1,2]]}, {"title": "claimed already", "ranges": [[1,2]]}, {"ranges": [[3,4]]}],
           "links": [[0, 2], [0, 1]]})",
       "[[0,1]]"},
      {"entries are read loosely; unreadable ones skipped",
       R"({"themes": [{"ranges": [[1,1]]}, {"ranges": [[2,2]]}, {"ranges": [[3,4]]}],
           "links": [["1", 0.9], [-1, 0], [1], "01", {"a": 1}, [null, 1], [2.7, "0"]]})",
       "[[1,0],[2,0]]"},
      {"only the first eight entries count",
       R"({"themes": [{"ranges": [[1,1]]}, {"ranges": [[2,2]]}, {"ranges": [[3,4]]}],
           "links": [[0,0],[0,1],[0,1],[0,1],[0,1],[0,1],[0,1],[0,1],[1,2]]})",
       "[[0,1],[0,1],[0,1],[0,1],[0,1],[0,1],[0,1]]"},
  };
  // In the third case the second theme claims nothing and is dropped, so [0, 1] now joins the
  // first and third themes and [0, 2] is past the end; in the fourth, "1" and 0.9 read as [1, 0]
  // and 2.7 and "0" as [2, 0]; in the last, the ninth entry is valid but beyond the first eight.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(compact(topic_map_from(O(c.answer), 4).at("links")), compact(kit::J(c.links)));
  }
}

TEST(Topicize, NeedsTwoPostsThenAsksSonnet) {
  const auto world = kit::J(R"({"nodes": {
      "one": {"title": "t", "posts": [{"text": "a"}]}, "none": {"title": "t"},
      "two": {"title": "二つ", "posts": [{"text": "a"}, {"img": "images/p.png"}]}}})");
  // One post, no posts and an unknown topic all give too_little without any model call.
  for (const auto* id : {"one", "none", "missing"}) {
    SCOPED_TRACE(id);
    auto fake = ScriptedAsk::answering("{}");
    EXPECT_EQ(compact(topicize(world, id, fake.ask())),
              R"({"error": "話題に分けるには、本文が2つ以上必要です", "code": "too_little"})");
    EXPECT_TRUE(fake.calls.empty());
  }
  // The one theme claims post 1, so post 2, which has only an image, becomes the rest theme at
  // index 1 and the link [0, 1] joins the two.
  auto fake = ScriptedAsk::answering(
      R"({"themes": [{"title": "前半", "ranges": [[1, 1]]}], "links": [[0, 1]]})");
  EXPECT_EQ(compact(topicize(world, "two", fake.ask())),
            compact(O(R"({"themes": [{"title": "前半", "idx": [0], "subs": []}, )" REST("[1]") R"(],
                          "links": [[0, 1]]})")));
  ASSERT_EQ(fake.calls.size(), 1u);
  EXPECT_EQ(fake.calls[0].second, "sonnet");

  // A failing model's code and message pass through as the error.
  auto failing = ScriptedAsk::failing(core::FailureCode::unreadable_answer,
                                      "AI の答えを読み取れませんでした: x");
  EXPECT_EQ(compact(topicize(world, "two", failing.ask())),
            R"({"error": "AI の答えを読み取れませんでした: x", "code": "unreadable_answer"})");
}

}  // namespace
}  // namespace vantorel::ai
