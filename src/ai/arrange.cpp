#include "ai/arrange.hpp"

#include "ai/prompt.hpp"
#include "ai/route_memo.hpp"
#include "core/fields.hpp"
#include "core/text.hpp"

#include <map>
#include <set>
#include <utility>

namespace vantorel::ai {

namespace fields = core::fields;

const std::string_view PROMPT =
    R"~(あなたはメモの整理係です。下は、あるトピック「{title}」の中に置かれたメモの一覧です。
これらを、読む人が上から順に読めば筋が通って理解できるように、グループに分けて並べてください。

ルール:
- メモの中身は変えない。並べ方とグループ分けだけを決める。
- すべての id を、ちょうど1回ずつ使う。
- グループ名は短い日本語（15字以内）。
- グループの順番も、グループ内の順番も、読む順にする。
- 出力は次の JSON だけ。説明文やコードブロックの記号は付けない。

{"groups": [{"name": "グループ名", "ids": ["id1", "id2"]}], "reason": "なぜこの並びにしたか（2〜3文）"}

メモの一覧:
{items}
)~";

namespace {

// The titles of the first GRANDCHILDREN_SHOWN children of each listed child, in one pass over
// the world.
std::map<std::string, std::vector<std::string>, std::less<>> grandchild_titles(
    const json::object& nodes, const std::vector<std::string>& children) {
  std::map<std::string, std::vector<std::string>, std::less<>> out;
  for (const auto& c : children) out[c];
  for (const auto& [key, value] : nodes) {
    if (!value.is_object()) continue;
    const auto parent = parent_of(value.get_object());
    if (!parent) continue;
    const auto it = out.find(*parent);
    if (it != out.end() && it->second.size() < GRANDCHILDREN_SHOWN)
      it->second.push_back(fields::text(value.get_object(), "title"));
  }
  return out;
}

std::string child_line(const json::object& node, std::string_view id,
                       const std::vector<std::string>& grandchildren) {
  std::string line = "- id=";
  line.append(id).append(" ／ 題名: ").append(fields::text(node, "title"));
  if (const auto text = child_text(node); !text.empty()) line.append(" ／ 本文: ").append(text);
  for (std::size_t i = 0; i < grandchildren.size(); ++i)
    line.append(i ? "、" : " ／ 中にあるメモ: ").append(grandchildren[i]);
  return line;
}

}  // namespace

std::vector<std::string> children_of(const json::object& nodes, std::string_view parent) {
  std::vector<std::string> out;
  for (const auto& [key, value] : nodes)
    if (value.is_object() && parent_of(value.get_object()) == parent) out.emplace_back(key);
  return out;
}

std::string child_text(const json::object& node) {
  std::string joined;
  const auto& posts = fields::posts(node);
  for (std::size_t i = 0; i < posts.size(); ++i) {
    if (i) joined += ' ';
    if (posts[i].is_object()) joined += fields::text(posts[i].get_object(), "text");
  }
  if (joined.empty()) joined = fields::text(node, "body");
  return fields::cut(one_line(joined), CHILD_TEXT_MAX);
}

std::string arrange_prompt(const json::object& nodes, std::string_view parent,
                           const std::vector<std::string>& children) {
  const auto grandchildren = grandchild_titles(nodes, children);
  std::string items;
  for (const auto& id : children) {
    if (!items.empty()) items += '\n';
    items += child_line(*fields::node(nodes, id), id, grandchildren.find(id)->second);
  }
  const auto* node = fields::node(nodes, parent);
  const std::string title = parent == "root" ? "トップ" : node ? fields::text(*node, "title") : "";
  return fill_prompt(PROMPT, {{"title", title}, {"items", std::move(items)}});
}

json::object arrange_groups(const std::vector<std::string>& children, const json::object& answer) {
  const std::set<std::string, std::less<>> known(children.begin(), children.end());
  std::set<std::string, std::less<>> taken;
  json::array groups;
  for (const auto& entry : fields::list(answer, "groups")) {
    if (!entry.is_object()) continue;
    json::array ids;
    for (const auto& id : fields::list(entry.get_object(), "ids"))
      if (id.is_string() && known.contains(id.get_string()) &&
          taken.emplace(id.get_string()).second)
        ids.push_back(id);
    if (ids.empty()) continue;
    groups.push_back(json::object{
        {"name", fields::cut(fields::text(entry.get_object(), "name"), GROUP_NAME_MAX)},
        {"ids", std::move(ids)}});
  }
  json::array rest;
  for (const auto& id : children)
    if (!taken.contains(id)) rest.emplace_back(id);
  if (!rest.empty()) groups.push_back(json::object{{"name", "その他"}, {"ids", std::move(rest)}});
  const auto* reason = answer.if_contains("reason");
  return {{"groups", std::move(groups)}, {"reason", reason ? *reason : json::value("")}};
}

core::Result<json::object> arrange(const json::value& world, std::string_view topic,
                                   const Ask& ask) {
  const auto& nodes = fields::nodes(world);
  if (!fields::node(nodes, topic))
    return core::declined(core::FailureCode::missing_topic, "トピックが見つかりません");
  const auto children = children_of(nodes, topic);
  if (children.size() < 2)
    return core::declined(core::FailureCode::too_little,
                          "並べ替えるには、中にメモが2つ以上必要です");
  const auto reply = ask(arrange_prompt(nodes, topic, children), std::nullopt);
  if (!reply) return reply.error();
  return arrange_groups(children, *reply);
}

}  // namespace vantorel::ai
