/*
 * Turns a node's posts into a topic map. topic_prompt sends the title and numbered posts, with
 * TOPIC_POSTS_LIMIT passed to posts_text, and topic_map_from checks the answer against the real
 * post count. One Claims object serves a whole answer, so each post number lands in at most one
 * theme or sub-theme: the first one that names it. Sub-themes are read before their parent theme.
 * links then checks its indices against the finished theme list, which includes the catch-all
 * theme for unclaimed posts.
 */
#include "ai/topicize.hpp"

#include "ai/posts_text.hpp"
#include "ai/prompt.hpp"
#include "core/fields.hpp"

#include <algorithm>
#include <vector>

namespace vantorel::ai {

namespace fields = core::fields;

namespace {

// Placeholders {title} and {posts}; every other brace and bracket is literal.
constexpr std::string_view TOPICIZE =
    R"TEMPLATE(次は、メモ「{title}」の本文（会話やメモの書き込み。[番号] 付き、時系列順）です。
これを、あとから地図として見返せるように、話題ごとに整理してください。

作るもの:
- themes: 大きな話題（2〜8個）。それぞれに、その中の細かい話題 subs（0〜6個）を作ってよい。
  書き込みが少ない話題（目安 8 個以下）は subs を作らず、theme に直接 ranges を付ける。
- 書き込みは番号の範囲 ranges で指定する（[[開始, 終了], ...]）。同じ話題が時間を置いて何度も出てくるなら、範囲を複数並べてよい。
- すべての番号を、どこか1か所にちょうど1回入れる。挨拶やスタンプだけの短いやりとりは、前後の話題に含める。
- 題名は短い日本語（15字以内）。中身がひと目でわかる具体的な名前にする（例:「旅行の計画」より「京都旅行の宿選び」）。
- links: 内容の上で関係が深い大きな話題どうしの組（theme の番号、0 始まり）。最大6組。
- 文章は書き換えない。出力は次の JSON だけ。説明文やコードブロックの記号は付けない。
{"themes": [{"title": "...", "ranges": [], "subs": [{"title": "...", "ranges": [[1, 12]]}]}], "links": [[0, 2]]}

本文:
{posts}
)TEMPLATE";

constexpr std::size_t TOPIC_POSTS_LIMIT = 150000;
constexpr std::size_t THEME_CAP = 10;
constexpr std::size_t SUB_CAP = 8;
constexpr std::size_t LINK_CAP = 8;
constexpr std::size_t TITLE_CAP = 30;

// The post numbers of one answer (1 to P) and who has claimed them. One per call.
class Claims {
 public:
  // Slot 0 is padding, so a post number indexes its own slot: 3 posts give four slots for the
  // numbers 1 to 3.
  explicit Claims(std::size_t post_count) : claimed_(post_count + 1, false) {}

  // Claims every unclaimed number named by the ranges [first, last] of `ranges`; returns the
  // zero-based positions claimed, ascending.
  json::array take(const json::object& holder) {
    std::vector<std::int64_t> taken;
    for (const auto& range : fields::list(holder, "ranges")) take_range(range, taken);
    // Ranges may come in any order, so the result is sorted: [[5,6],[1,2]] collects 4,5,0,1 and
    // returns [0,1,4,5].
    std::sort(taken.begin(), taken.end());
    return json::array(taken.begin(), taken.end());
  }

  // The positions nobody claimed, ascending.
  json::array rest() const {
    json::array out;
    for (std::size_t n = 1; n < claimed_.size(); ++n)
      if (!claimed_[n]) out.push_back(std::int64_t(n - 1));
    return out;
  }

 private:
  void take_range(const json::value& range, std::vector<std::int64_t>& taken) {
    if (!range.is_array() || range.get_array().size() < 2) return;
    const auto first = fields::loose_integer(range.get_array()[0]);
    const auto last = fields::loose_integer(range.get_array()[1]);
    // A range whose ends are not integers, as loose_integer reads them, is skipped whole.
    if (!first || !last) return;
    const auto post_count = std::int64_t(claimed_.size() - 1);
    const auto end = std::min(post_count, *last);
    // Both ends are clamped to 1..post count, so [0, 99] over 5 posts claims 1 to 5, and a
    // reversed range such as [4, 2] claims nothing.
    for (auto n = std::max<std::int64_t>(1, *first); n <= end; ++n) {
      if (claimed_[n]) continue;
      claimed_[n] = true;
      taken.push_back(n - 1);
    }
  }

  std::vector<bool> claimed_;  // index = post number; [0] unused
};

std::string title_of(const json::object& entry) {
  if (!entry.contains("title")) return "話題";
  return fields::cut(fields::text(entry, "title"), TITLE_CAP);
}

json::array sub_themes(const json::object& theme, Claims& claims) {
  json::array kept;
  const auto& subs = fields::list(theme, "subs");
  // The cap counts entries as given, so a wrongly shaped entry still uses up one of the SUB_CAP
  // slots.
  for (std::size_t i = 0; i < subs.size() && i < SUB_CAP; ++i) {
    if (!subs[i].is_object()) continue;
    const auto& sub = subs[i].get_object();
    auto idx = claims.take(sub);
    // A sub-theme whose numbers were all taken earlier is dropped, and those numbers stay with
    // their first owner.
    if (idx.empty()) continue;
    kept.push_back(json::object{{"title", title_of(sub)}, {"idx", std::move(idx)}});
  }
  return kept;
}

json::array themes(const json::object& answer, Claims& claims) {
  json::array kept;
  const auto& given = fields::list(answer, "themes");
  for (std::size_t i = 0; i < given.size() && i < THEME_CAP; ++i) {
    if (!given[i].is_object()) continue;
    const auto& theme = given[i].get_object();
    auto subs = sub_themes(theme, claims);  // sub-themes claim before their theme
    auto idx = claims.take(theme);
    // A theme is kept if it or any of its sub-themes claimed something, so a kept theme may have
    // an empty idx and only subs.
    if (subs.empty() && idx.empty()) continue;
    kept.push_back(json::object{
        {"title", title_of(theme)}, {"idx", std::move(idx)}, {"subs", std::move(subs)}});
  }
  // Appended after the loop, the catch-all makes every post number from 1 to post_count appear in
  // exactly one idx of the result.
  if (auto rest = claims.rest(); !rest.empty())
    kept.push_back(
        json::object{{"title", "その他"}, {"idx", std::move(rest)}, {"subs", json::array()}});
  return kept;
}

// Links index the final theme list as it is: no renumbering after dropped themes.
json::array links(const json::object& answer, std::size_t theme_count) {
  json::array kept;
  const auto in_range = [&](std::int64_t i) { return i >= 0 && i < std::int64_t(theme_count); };
  const auto& given = fields::list(answer, "links");
  for (std::size_t i = 0; i < given.size() && i < LINK_CAP; ++i) {
    if (!given[i].is_array() || given[i].get_array().size() < 2) continue;
    const auto a = fields::loose_integer(given[i].get_array()[0]);
    const auto b = fields::loose_integer(given[i].get_array()[1]);
    // Self-links and ends outside the list are dropped; duplicates and reversed pairs such as
    // [0,2] and [2,0] are both kept.
    if (!a || !b || !in_range(*a) || !in_range(*b) || *a == *b) continue;
    kept.push_back(json::array{*a, *b});
  }
  return kept;
}

}  // namespace

std::string topic_prompt(const json::object& node) {
  return fill_prompt(TOPICIZE, {{"title", fields::text(node, "title")},
                                {"posts", posts_text(node, TOPIC_POSTS_LIMIT)}});
}

json::object topic_map_from(const json::object& answer, std::size_t post_count) {
  Claims claims(post_count);
  auto found = themes(answer, claims);
  auto related = links(answer, found.size());
  return json::object{{"themes", std::move(found)}, {"links", std::move(related)}};
}

core::Result<json::object> topicize(const json::value& world, std::string_view id, const Ask& ask) {
  const auto* node = fields::node(fields::nodes(world), id);
  const auto post_count = node ? fields::posts(*node).size() : 0;
  if (post_count < 2)
    return core::declined(core::FailureCode::too_little, "話題に分けるには、本文が2つ以上必要です");
  const auto result = ask(topic_prompt(*node), "sonnet");
  if (!result) return result.error();
  return topic_map_from(*result, post_count);
}

}  // namespace vantorel::ai
