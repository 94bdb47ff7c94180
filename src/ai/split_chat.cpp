/*
 * Turns a pasted conversation into turns of me and other. split_chat normalises line breaks,
 * checks the text and sends it through split_prompt; split_turns then has find_cuts locate each
 * utterance's copied opening in the same normalised text and slices the text between consecutive
 * cuts. Label slices and blank slices are dropped and neighbouring slices of one role merged, so
 * no two adjacent turns share a role.
 */
#include "ai/split_chat.hpp"

#include "ai/find.hpp"
#include "ai/prompt.hpp"
#include "core/fields.hpp"
#include "core/text.hpp"

#include <array>
#include <utility>
#include <vector>

namespace vantorel::ai {

namespace fields = core::fields;

const std::string_view SPLIT =
    R"~(あなたは会話の記録を整理する係です。下は、人が AI（{other}）とやりとりした内容を、そのまま貼り付けたものです。
発言を最初から順に区切り、それぞれが「質問した人（me）」か「答えた AI（other）」かを判定してください。

ルール:
- コピーの都合で、質問と答えが同じ行につながっていることがあります（例:「これで合っていますか？その画面で合っています。」）。意味で判断して、行の途中でも区切ってください。
- 各発言について、その発言の書き出しの文字を、原文から一字一句そのまま 15〜25 文字写してください（start）。言い換え・省略・空白の変更は禁止。
- 「あなたのプロンプト」「You said」「{other} の回答」「Show drafts」など、画面の見出しやボタンの文字だけの部分は role を label にする（中身ではないので捨てる）。
- 文章そのものは出力しない。start だけを出す。
- 出力は次の JSON だけ。説明文やコードブロックの記号は付けない。

{"utterances": [{"role": "me", "start": "地天泰と天地否の違いを"}, {"role": "other", "start": "地天泰（ちてんたい）と天地否"}]}

会話:
<<<
{text}
>>>
)~";

namespace {

// The role of an utterance entry when it is one of the three known ones, spelled exactly.
std::optional<std::string_view> role_of(const json::object& entry) {
  // role_of returns the view from ROLES, not the answer's string, so a Cut's role stays valid
  // after the answer is gone.
  static constexpr std::array ROLES = {std::string_view("me"), std::string_view("other"),
                                       std::string_view("label")};
  const auto* role = entry.if_contains("role");
  if (!role || !role->is_string()) return std::nullopt;
  for (const auto known : ROLES)
    if (role->get_string() == known) return known;
  return std::nullopt;
}

struct Cut {
  std::size_t at;  // byte offset in the text
  std::string_view role;
};

// Where the answer's utterances begin, in rising order: each start is searched from just past
// the previous cut, so an utterance found only before it is lost.
std::vector<Cut> find_cuts(std::string_view text, const json::object& answer) {
  std::vector<Cut> cuts;
  const auto* list = answer.if_contains("utterances");
  // A missing or non-list utterances field gives no cuts, which split_turns reports as an unusable
  // answer.
  if (!list || !list->is_array()) return cuts;
  Finder finder(text);
  std::size_t from = 0;
  for (const auto& entry : list->get_array()) {
    if (!entry.is_object()) continue;
    const auto role = role_of(entry.get_object());
    if (!role) continue;
    const auto* start = entry.get_object().if_contains("start");
    const std::string copied = start ? core::text_form(*start) : std::string();
    const auto hit = finder.find(core::trim(copied), from);
    // An opening not found after the previous cut is skipped, and its text stays with the
    // utterance before.
    if (!hit) continue;
    cuts.push_back({*hit, *role});
    from = *hit;
    // from moves one whole code point past the hit: if a 3-byte character starts at byte 30, the
    // next search begins at 33, so no two cuts share a place.
    core::next_code_point(text, from);
  }
  return cuts;
}

}  // namespace

std::string normalise_line_breaks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out.push_back(text[i]);
  return out;
}

std::string split_prompt(std::string_view text, std::string_view other) {
  return fill_prompt(
      SPLIT, {{"other", other.empty() ? "AI" : std::string(other)}, {"text", std::string(text)}});
}

core::Result<json::object> split_turns(std::string_view text, const json::object& answer) {
  auto cuts = find_cuts(text, answer);
  if (cuts.empty())
    return core::declined(core::FailureCode::unusable_answer,
                          "AI の答えから区切りを読み取れませんでした。もう一度試してください");
  // Whatever comes before the first recognised utterance was typed by the user.
  if (cuts.front().at != 0) cuts.insert(cuts.begin(), Cut{0, "me"});
  std::vector<std::pair<std::string_view, std::string>> turns;
  for (std::size_t i = 0; i < cuts.size(); ++i) {
    const std::size_t end = i + 1 < cuts.size() ? cuts[i + 1].at : text.size();
    const auto piece = core::trim(text.substr(cuts[i].at, end - cuts[i].at));
    // Label slices are dropped after their end is fixed, so a label's text never joins a
    // neighbour.
    if (cuts[i].role == "label" || piece.empty()) continue;
    // Dropped labels and blanks leave same-role neighbours side by side: they become one turn.
    if (!turns.empty() && turns.back().first == cuts[i].role) {
      // Merged pieces are joined by one line feed whatever separated them.
      turns.back().second.append("\n").append(piece);
    } else {
      turns.emplace_back(cuts[i].role, std::string(piece));
    }
  }
  json::array out;
  for (const auto& [role, piece] : turns)
    out.push_back(json::object{{"role", role}, {"text", piece}});
  return json::object{{"turns", std::move(out)}};
}

core::Result<json::object> split_chat(const json::value& text, const json::value& other,
                                      const Ask& ask) {
  const std::string chat = normalise_line_breaks(core::text_form(text));
  // Only a trimmed copy is tested; chat keeps its outer white space, and split_turns trims each
  // piece instead.
  if (core::trim(chat).empty())
    return core::declined(core::FailureCode::empty_input, "貼り付けた文章が空です");
  if (core::code_point_count(chat) > CHAT_MAX)
    return core::declined(core::FailureCode::too_long,
                          "長すぎます（12万字まで）。いくつかに分けて貼り付けてください");
  const auto reply = ask(split_prompt(chat, core::text_form(other)), "sonnet");
  if (!reply) return reply.error();
  // The same normalised chat went into the prompt, so the model's openings are searched in the
  // text it saw.
  return split_turns(chat, *reply);
}

}  // namespace vantorel::ai
