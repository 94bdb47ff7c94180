/*
 * Asks the model for topics related to one topic. suggest checks that the topic exists, collects
 * candidates with suggest_candidates, builds the prompt from their breadcrumbs and lets
 * suggest_pick keep only reply ids that were offered. Candidates are the non-root nodes other than
 * the topic, anything a link joins to it, and its ancestors, up to CANDIDATES_MAX in document
 * order; with none, the empty list is returned without asking the model.
 */
#include "ai/suggest.hpp"

#include "ai/prompt.hpp"
#include "ai/route_memo.hpp"
#include "core/fields.hpp"
#include "core/text.hpp"

#include <set>
#include <utility>

namespace vantorel::ai {

namespace fields = core::fields;

const std::string_view SUGGEST = R"~(あなたはメモ同士のつながりを見つける係です。
メモ「{target}」（置き場所: {where}）と、意味の上で関係が深いメモを、下の一覧から最大5つ選んでください。
同じ言葉が入っているだけのものより、考えを深めたり、別の角度から照らしたりできるものを優先してください。
関係の深いものがなければ、空の一覧でかまいません。

出力は次の JSON だけ。説明文やコードブロックの記号は付けない。
{"suggestions": [{"id": "id", "reason": "なぜつながるか（30字以内）"}]}

メモの一覧（id ／ 置き場所 › 題名）:
{items}
)~";

namespace {

using IdSet = std::set<std::string, std::less<>>;

// The other ends of every link that touches the topic, whatever the link's kind.
void add_linked(const json::value& world, std::string_view id, IdSet& out) {
  // A world that is not an object excludes no linked topics.
  if (!world.is_object()) return;
  for (const auto& link : fields::list(world.get_object(), "links")) {
    if (!link.is_object()) continue;
    const auto* a = link.get_object().if_contains("a");
    const auto* b = link.get_object().if_contains("b");
    if (a && b && a->is_string() && b->is_string()) {
      if (b->get_string() == id) out.emplace(a->get_string());
      if (a->get_string() == id) out.emplace(b->get_string());
    }
  }
}

void add_ancestors(const json::object& nodes, std::string_view id, IdSet& out) {
  IdSet seen{std::string(id)};
  const json::object* node = fields::node(nodes, id);
  while (node) {
    const auto parent = parent_of(*node);
    // seen starts with the topic, so a parent chain looping back to it or to any visited parent
    // ends the walk; an empty parent ends it too.
    if (!parent || parent->empty() || !seen.emplace(*parent).second) return;
    // A parent is excluded even when it names no node; the next lookup then ends the loop.
    out.emplace(*parent);
    node = fields::node(nodes, *parent);
  }
}

}  // namespace

std::vector<std::string> suggest_candidates(const json::value& world, std::string_view id) {
  const auto& nodes = fields::nodes(world);
  IdSet excluded{std::string(id)};
  add_linked(world, id, excluded);
  add_ancestors(nodes, id, excluded);
  std::vector<std::string> out;
  for (const auto& [key, value] : nodes) {
    // Checked before the skips, so excluded nodes do not use up CANDIDATES_MAX.
    if (out.size() == CANDIDATES_MAX) break;
    if (!value.is_object() || is_root(key, value.get_object()) || excluded.contains(key)) continue;
    out.emplace_back(key);
  }
  return out;
}

std::string suggest_prompt(const json::object& nodes, std::string_view id,
                           const std::vector<std::string>& candidates) {
  const auto* node = fields::node(nodes, id);
  const std::string where = path_of(nodes, id);
  std::string items;
  for (const auto& c : candidates) {
    if (!items.empty()) items += '\n';
    items.append("- ").append(c).append(" ／ ").append(path_of(nodes, c));
  }
  // where is empty only for the root or an unknown id, and is then shown as トップ.
  return fill_prompt(SUGGEST, {{"target", node ? fields::text(*node, "title") : std::string()},
                               {"where", where.empty() ? "トップ" : where},
                               {"items", std::move(items)}});
}

json::object suggest_pick(const std::vector<std::string>& candidates, const json::object& answer) {
  const IdSet allowed(candidates.begin(), candidates.end());
  json::array picked;
  for (const auto& entry : fields::list(answer, "suggestions")) {
    // The limit counts accepted entries only; rejected ids do not use it up.
    if (picked.size() == SUGGESTIONS_MAX) break;
    if (!entry.is_object()) continue;
    const auto* id = entry.get_object().if_contains("id");
    // Ids outside the candidates, including the topic itself and its linked or ancestor topics,
    // are dropped.
    if (!id || !id->is_string() || !allowed.contains(id->get_string())) continue;
    picked.push_back(json::object{
        {"id", *id},
        {"reason", fields::cut(fields::text(entry.get_object(), "reason"), REASON_MAX)}});
  }
  return {{"suggestions", std::move(picked)}};
}

core::Result<json::object> suggest(const json::value& world, std::string_view topic,
                                   const Ask& ask) {
  const auto& nodes = fields::nodes(world);
  if (!fields::node(nodes, topic))
    return core::declined(core::FailureCode::missing_topic, "トピックが見つかりません");
  const auto candidates = suggest_candidates(world, topic);
  if (candidates.empty()) return json::object{{"suggestions", json::array()}};
  // The model argument is nullopt here, where the other features pass "sonnet".
  const auto reply = ask(suggest_prompt(nodes, topic, candidates), std::nullopt);
  if (!reply) return reply.error();
  return suggest_pick(candidates, *reply);
}

}  // namespace vantorel::ai
