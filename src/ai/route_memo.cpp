/*
 * Plans where a new memo goes in the map. route_memo checks the memo, loads the world and asks the
 * model with a prompt whose outline lists each topic by id, a breadcrumb from path_of and a
 * one-line head from head_text. route_plan reads the reply: plan_items picks the entries, cut_memo
 * finds each copied start in the memo, and routed_item turns each part into an append or a new
 * topic, checking every id against the nodes. cut_memo's byte offsets index the trimmed memo that
 * was sent to the model, so both must be the same string.
 */
#include "ai/route_memo.hpp"

#include "ai/find.hpp"
#include "ai/prompt.hpp"
#include "ai/split_chat.hpp"
#include "core/fields.hpp"
#include "core/text.hpp"

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

namespace vantorel::ai {

namespace fields = core::fields;

const std::string_view ROUTE =
    R"~(あなたはメモの整理係です。下の「メモの地図」は、階層になったトピックの一覧です。
持ち主が新しく書いたメモを、地図の中の最適な場所に振り分けてください。

メモの地図（id ｜ 置き場所 › 題名 ｜ 本文の冒頭）:
{outline}

新しいメモ:
<<<
{text}
>>>

置き場所の希望（持ち主がざっくり指定。空なら指定なし）: {hint}
今日の日付: {today}

ルール:
- 置き場所の希望があれば、それを最優先する。
- メモの中に、まったく別々の話題が混ざっていれば分けてよい（最大5つ）。分けるときは、各部分の書き出しを原文から一字一句そのまま 15〜25 文字写す（start）。分けないなら1つだけで、start は空でよい。
- 各部分について、次のどちらかを選ぶ:
  a) 既存のトピックの本文に追記する: "mode": "append", "target": トピックの id
  b) 新しいトピックを作る: "mode": "new", "parent": どのトピックの中（下の階層）に作るかの id（一番上なら "root"）, "title": 題名（15字以内）, "near": 同じ階層で一番関係が深いトピックの id（なければ null。派生の矢印でつなぐ）
- 合う場所がはっきりあるなら a) を選ぶ。どこにも合わない新しい話題なら b)。
- note: 後から読み返した人が、なぜここに、どういう経緯でこのメモが加わったのかを納得できる注釈を書く（60字以内。例:「前回の〇〇の検討の続き。△△という新しい判断材料が出たので追記」）。
- 文章そのものは出力しない。
- 出力は次の JSON だけ。説明文やコードブロックの記号は付けない。
{"items": [{"start": "", "mode": "append", "target": "id", "note": "..."}]}
)~";

namespace {

// The prompt asks for 60 characters; notes are cut only past twice that.
constexpr std::size_t NOTE_MAX = 120;
constexpr std::size_t TITLE_MAX = 30;
constexpr std::size_t DEFAULT_TITLE = 15;

// The `text` of a node's field (digest, summary) when that field is present at all.
std::optional<std::string> result_text(const json::object& node, std::string_view key) {
  // A field present and accepted by core::is_true but not an object gives an empty text rather
  // than nothing, so head_text stops there instead of falling back to the summary.
  const auto* v = node.if_contains(key);
  if (!v || !core::is_true(*v)) return std::nullopt;
  return v->is_object() ? fields::text(v->get_object(), "text") : std::string();
}

std::string last_post_text(const json::object& node) {
  const auto& posts = fields::posts(node);
  // An empty list or a last post that is not an object gives an empty head.
  if (posts.empty() || !posts.back().is_object()) return {};
  return fields::text(posts.back().get_object(), "text");
}

// The text of o[key] when it is a text naming a node of the world.
std::optional<std::string> node_ref(const json::object& nodes, const json::object& o,
                                    std::string_view key) {
  const auto* v = o.if_contains(key);
  if (!v || !v->is_string() || !fields::node(nodes, v->get_string())) return std::nullopt;
  return std::string(v->get_string());
}

// The plan items the answer offers: its objects, at most PLAN_ITEMS of them; without any, one
// new topic at the top titled after the memo's opening.
json::array plan_items(const json::object& answer, std::string_view memo) {
  json::array items;
  for (const auto& entry : fields::list(answer, "items")) {
    // Non-objects are skipped without counting: with six objects in the list, the sixth is
    // ignored.
    if (!entry.is_object()) continue;
    items.push_back(entry);
    if (items.size() == PLAN_ITEMS) break;
  }
  if (items.empty())
    items.push_back(json::object{
        {"mode", "new"}, {"parent", "root"}, {"title", core::cut(memo, DEFAULT_TITLE)}});
  return items;
}

struct Cut {
  std::size_t at;  // byte offset in the memo
  const json::object* item;
};

// The first item starts the memo whatever it copied; a later one starts where its copied
// opening is found after the last accepted start, or is dropped and its text stays with the
// part before.
std::vector<Cut> cut_memo(std::string_view memo, const json::array& items) {
  // items always holds at least one object (plan_items ensures it), as front() requires; the first
  // item's start is never searched.
  std::vector<Cut> cuts{{0, &items.front().get_object()}};
  Finder finder(memo);
  for (std::size_t i = 1; i < items.size(); ++i) {
    const auto& item = items[i].get_object();
    const auto hit = finder.find(core::trim(fields::text(item, "start")), cuts.back().at);
    // Strictly after the last accepted cut: with items A, B, C where B is found at 40 and C only
    // at 10, C is dropped and the parts are A for bytes 0 to 40 and B from 40 to the end.
    if (hit && *hit > cuts.back().at) cuts.push_back({*hit, &item});
  }
  return cuts;
}

json::object routed_item(const json::object& nodes, std::string_view part,
                         const json::object& item) {
  json::object out{{"text", part}, {"note", fields::cut(fields::text(item, "note"), NOTE_MAX)}};
  const auto target = node_ref(nodes, item, "target");
  const auto* mode = item.if_contains("mode");
  // Appending needs mode exactly "append", a target naming a node, and a target other than "root";
  // failing any of them, the item becomes a new topic even if the model asked to append.
  if (mode && mode->is_string() && mode->get_string() == "append" && target && *target != "root") {
    out["mode"] = "append";
    out["target"] = *target;
    return out;
  }
  const std::string parent = node_ref(nodes, item, "parent").value_or("root");
  const auto* title = item.if_contains("title");
  const std::string named = title && core::is_true(*title)
                                ? core::text_form(*title)
                                : std::string(core::cut(part, DEFAULT_TITLE));
  const auto near = node_ref(nodes, item, "near");
  // near survives only when its node's parent is this same parent as a text; otherwise it is
  // written as null.
  const bool beside = near && parent_of(*fields::node(nodes, *near)) == std::string_view(parent);
  out["mode"] = "new";
  out["parent"] = parent;
  out["title"] = fields::cut(core::trim(named), TITLE_MAX);
  out["near"] = beside ? json::value(*near) : json::value(nullptr);
  return out;
}

}  // namespace

std::optional<std::string_view> parent_of(const json::object& node) {
  const auto* p = node.if_contains("parent");
  if (!p || !p->is_string()) return std::nullopt;
  return std::string_view(p->get_string());
}

bool is_root(std::string_view key, const json::object& node) {
  const auto* id = node.if_contains("id");
  return key == "root" || (id && id->is_string() && id->get_string() == "root");
}

// in_run remembers whether the previous code point was white space, so "a \n\t b" becomes "a b",
// and a leading or trailing run leaves one space.
std::string one_line(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool in_run = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t begin = pos;
    const bool space = core::is_space(core::next_code_point(text, pos));
    if (!space)
      out.append(text.substr(begin, pos - begin));
    else if (!in_run)
      out.push_back(' ');
    in_run = space;
  }
  return out;
}

std::string path_of(const json::object& nodes, std::string_view id) {
  std::vector<std::string> titles;
  std::set<std::string, std::less<>> seen;
  std::string current(id);
  while (const auto* node = fields::node(nodes, current)) {
    // The root is tested before it is recorded, so it never appears; for A whose parent is B and
    // B's parent is A, path_of of A gives "B › A".
    if (is_root(current, *node) || !seen.insert(current).second) break;
    titles.push_back(fields::text(*node, "title"));
    const auto parent = parent_of(*node);
    if (!parent) break;
    current = *parent;
  }
  std::string out;
  for (auto it = titles.rbegin(); it != titles.rend(); ++it) {
    if (!out.empty()) out += " › ";
    out += *it;
  }
  return out;
}

std::string head_text(const json::object& node) {
  auto head = result_text(node, "digest");
  if (!head) head = result_text(node, "summary");
  // last_post_text always yields a text, so head is set before it is dereferenced.
  if (!head) head = last_post_text(node);
  return fields::cut(one_line(*head), HEAD_MAX);
}

std::string outline_of(const json::object& nodes) {
  std::string out;
  std::size_t rows = 0;
  for (const auto& [key, value] : nodes) {
    // Checked before the skips, so the root and non-objects do not use up OUTLINE_ROWS.
    if (rows == OUTLINE_ROWS) break;
    if (!value.is_object() || is_root(key, value.get_object())) continue;
    if (rows++) out += '\n';
    out.append(key).append(" ｜ ").append(path_of(nodes, key));
    if (const auto head = head_text(value.get_object()); !head.empty())
      out.append(" ｜ ").append(head);
  }
  return rows ? out : "（まだトピックがない）";
}

std::string route_prompt(std::string_view outline, std::string_view memo, std::string_view hint,
                         std::string_view today) {
  return fill_prompt(ROUTE, {{"outline", std::string(outline)},
                             {"text", std::string(memo)},
                             {"hint", std::string(hint)},
                             {"today", std::string(today)}});
}

json::object route_plan(const json::object& nodes, std::string_view memo,
                        const json::object& answer) {
  const json::array items = plan_items(answer, memo);
  const auto cuts = cut_memo(memo, items);
  json::array routed;
  for (std::size_t i = 0; i < cuts.size(); ++i) {
    const std::size_t end = i + 1 < cuts.size() ? cuts[i + 1].at : memo.size();
    const auto part = core::trim(memo.substr(cuts[i].at, end - cuts[i].at));
    // A part that trims to nothing gives no item, so there may be fewer items than cuts; an empty
    // memo gives none.
    if (!part.empty()) routed.push_back(routed_item(nodes, part, *cuts[i].item));
  }
  return {{"items", std::move(routed)}};
}

core::Result<json::object> route_memo(const json::value& text, const json::value& hint,
                                      std::string_view today,
                                      const std::function<json::value()>& load_world,
                                      const Ask& ask) {
  // Line breaks are normalised and the memo trimmed before the checks, and this exact string is
  // what the prompt and route_plan both get.
  const std::string memo(core::trim(normalise_line_breaks(core::text_form(text))));
  if (memo.empty()) return core::declined(core::FailureCode::empty_input, "メモが空です");
  if (core::code_point_count(memo) > MEMO_MAX)
    return core::declined(core::FailureCode::too_long, "長すぎます（3万字まで）");
  const json::value world = load_world();
  const auto& nodes = fields::nodes(world);
  const auto reply =
      ask(route_prompt(outline_of(nodes), memo, core::text_form(hint), today), "sonnet");
  if (!reply) return reply.error();
  return route_plan(nodes, memo, *reply);
}

}  // namespace vantorel::ai
