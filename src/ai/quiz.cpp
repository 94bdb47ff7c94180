/*
 * Builds a true/false study quiz for one node. quiz gathers the node's post texts into one
 * budgeted source with quiz_text, fills the QUIZ template through quiz_prompt, asks the model, and
 * passes the reply to questions_from. Each question is kept only when its quote, stripped by the
 * quote rules, is found in that same source stripped by the source rules, so grounding is tested
 * against exactly the text the model saw.
 */
#include "ai/quiz.hpp"

#include "ai/prompt.hpp"
#include "core/fields.hpp"
#include "core/text.hpp"

#include <vector>

namespace vantorel::ai {

namespace fields = core::fields;

namespace {

// Placeholders {title}, {n}, {avoid} and {posts}; every other brace is literal.
constexpr std::string_view QUIZ =
    R"TEMPLATE(次は、メモ「{title}」の本文です（試験勉強のためのメモや、AI とのやりとり）。
この本文だけを根拠に、試験対策の○×問題を {n} 問作ってください。

決まり:
- 本文に書かれている事実だけから作る。本文にないことや、自分の知識で補ったことは出さない。
- 数字（圧力・温度・量・期間）、だれの許可か・届出か、どんな場合に必要か、の取り違えを確かめる問題を優先する。
- ○ と × がおよそ半々になるようにする。× の問題は、本文の事実の一部（数字・主体・条件など）を1か所だけ変えて作る。
- 問題文は1文で、言い切りの形（「〜である。」）。会話のやりとりそのもの（だれが何を聞いたか）は問わない。
- quote には、その問題の根拠になる本文の一部を、書き換えずにそのまま 20〜80 字で写す（記号の ** は除いてよい）。
- why は、正解の理由を1〜2文で。× の問題では、どこが違い、正しくは何かを書く。
{avoid}
出力は次の JSON だけ。説明文やコードブロックの記号は付けない。
{"questions": [{"q": "…である。", "a": true, "why": "…", "quote": "…"}]}

本文:
{posts}
)TEMPLATE";

// Put between texts but not before the first; its 7 characters are not counted against the budget,
// which sums only the texts.
constexpr std::string_view SEPARATOR = "\n\n---\n\n";
constexpr std::size_t QUESTION_COUNT = 10;
// Counted over the whole source, separators included: two texts of 35 code points each plus a
// 7-character separator make 77 and are declined.
constexpr std::size_t SOURCE_MINIMUM = 80;
constexpr std::size_t AVOID_COUNT = 40;
constexpr std::size_t AVOID_CAP = 120;
// Stripped quotes under this many code points are rejected; a very short key would occur in almost
// any source.
constexpr std::size_t KEY_MINIMUM = 8;
// Fallback match: a quote whose later part the model altered still grounds its question when its
// first 20 characters occur in the source.
constexpr std::size_t KEY_PREFIX = 20;
// These caps bound only what is stored; the grounding check runs on the full quote before
// QUOTE_CAP cuts it.
constexpr std::size_t Q_CAP = 300;
constexpr std::size_t WHY_CAP = 400;
constexpr std::size_t QUOTE_CAP = 200;

// Posts with a text, in the order the budget considers them: starred ones oldest first, then
// the rest newest first.
std::vector<std::string> texts_in_quiz_order(const json::object& node) {
  std::vector<std::string> starred, others;
  for (const auto& post : fields::posts(node)) {
    if (!post.is_object()) continue;
    auto text = fields::text(post.get_object(), "text");
    if (text.empty()) continue;
    const auto* star = post.get_object().if_contains("star");
    (star && core::is_true(*star) ? starred : others).push_back(std::move(text));
  }
  // Posts A, S, B in list order with only S starred come out as S, B, A.
  starred.insert(starred.end(), std::make_move_iterator(others.rbegin()),
                 std::make_move_iterator(others.rend()));
  return starred;
}

std::string avoid_text(const json::value& avoid) {
  // A missing, non-list or empty avoid gives an empty text, so {avoid} adds no heading without
  // items.
  if (!avoid.is_array() || avoid.get_array().empty()) return "";
  std::string out = "- 次の問題とは別のことを問う（同じ問題を出さない）:";
  const auto& items = avoid.get_array();
  for (std::size_t i = 0; i < items.size() && i < AVOID_COUNT; ++i)
    out += "\n  ・" + fields::cut(core::text_form(items[i]), AVOID_CAP);
  return out;
}

enum class Strip { source, quote };

// One left-to-right pass that drops runs of white space and each "**"; for a quote also the
// brackets 「」『』 and the ellipsis. The result is never scanned again.
std::string stripped(std::string_view s, Strip what) {
  std::string out;
  std::size_t pos = 0;
  while (pos < s.size()) {
    // Tested on raw bytes before decoding, so every "**" goes wherever it begins; a lone "*" is
    // kept.
    if (s.compare(pos, 2, "**") == 0) {
      pos += 2;
      continue;
    }
    const auto start = pos;
    // Advances pos past one code point, so start to pos spans the whole encoded character, copied
    // unchanged.
    const char32_t cp = core::next_code_point(s, pos);
    if (core::is_space(cp)) continue;
    if (what == Strip::quote &&
        (cp == U'「' || cp == U'」' || cp == U'『' || cp == U'』' || cp == U'…'))
      continue;
    out.append(s.substr(start, pos - start));
  }
  return out;
}

// Both searches run on the stripped source, so the key must be stripped the same way before it
// arrives.
bool grounded(const std::string& key, const std::string& flat_source) {
  if (flat_source.find(key) != std::string::npos) return true;
  return flat_source.find(core::cut(key, KEY_PREFIX)) != std::string::npos;
}

// The question of one answer entry, or nothing when it is malformed or has no ground.
std::optional<json::object> question(const json::value& entry, const std::string& flat_source) {
  if (!entry.is_object()) return std::nullopt;
  const auto& e = entry.get_object();
  if (!e.contains("q") || !e.contains("a")) return std::nullopt;
  const auto q = fields::text(e, "q");
  const auto why = fields::text(e, "why");
  const auto quote = fields::text(e, "quote");
  const auto statement = core::trim(q);
  const auto trimmed_quote = core::trim(quote);
  const auto key = stripped(trimmed_quote, Strip::quote);
  if (statement.empty() || core::code_point_count(key) < KEY_MINIMUM) return std::nullopt;
  if (!grounded(key, flat_source)) return std::nullopt;
  // Only q and a were required; a is stored as the boolean core::is_true gives, whatever type the
  // model used.
  return json::object{{"q", fields::cut(statement, Q_CAP)},
                      {"a", core::is_true(e.at("a"))},
                      {"why", fields::cut(core::trim(why), WHY_CAP)},
                      {"quote", fields::cut(trimmed_quote, QUOTE_CAP)}};
}

}  // namespace

// Greedy fill in quiz order: with budget 100 and trimmed texts of 60, 50 and 30 code points, the
// first is kept (60), the second skipped (110), the third kept (90).
std::string quiz_text(const json::object& node, std::size_t budget) {
  std::string out;
  std::size_t size = 0;
  bool first = true;
  for (const auto& text : texts_in_quiz_order(node)) {
    const auto piece = core::trim(text);
    const auto length = core::code_point_count(piece);
    // A text that does not fit is skipped; a later, shorter one may still fit.
    if (size + length > budget) continue;
    size += length;
    if (!first) out += SEPARATOR;
    out += piece;
    first = false;
  }
  return out;
}

std::string quiz_prompt(const json::object& node, const json::value& avoid,
                        const std::string& source) {
  const auto title = fields::text(node, "title");
  return fill_prompt(QUIZ, {{"title", std::string(fields::first_line(title))},
                            {"n", std::to_string(QUESTION_COUNT)},
                            {"avoid", avoid_text(avoid)},
                            {"posts", source}});
}

std::optional<json::object> questions_from(const json::object& answer, std::string_view source) {
  // Stripped once and shared by every entry; source must be the text given to quiz_prompt.
  const auto flat_source = stripped(source, Strip::source);
  json::array kept;
  for (const auto& entry : fields::list(answer, "questions"))
    if (auto q = question(entry, flat_source)) kept.push_back(std::move(*q));
  if (kept.empty()) return std::nullopt;
  return json::object{{"questions", std::move(kept)}};
}

core::Result<json::object> quiz(const json::value& world, std::string_view id,
                                const json::value& avoid, const Ask& ask) {
  const auto* node = fields::node(fields::nodes(world), id);
  if (!node || fields::posts(*node).empty())
    return core::declined(core::FailureCode::too_little, "問題を作る本文がありません");
  const auto source = quiz_text(*node);
  if (core::code_point_count(source) < SOURCE_MINIMUM)
    return core::declined(core::FailureCode::too_little, "本文が短すぎて、問題を作れません");
  const auto result = ask(quiz_prompt(*node, avoid, source), "sonnet");
  if (!result) return result.error();
  if (auto questions = questions_from(*result, source)) return std::move(*questions);
  return core::declined(
      core::FailureCode::unusable_answer,
      "根拠を本文の中で確かめられる問題が作れませんでした。もう一度試してください");
}

}  // namespace vantorel::ai
