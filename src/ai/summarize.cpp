/*
 * Builds a summary prompt from a node's title and numbered posts, asks the model with the "sonnet"
 * model name, and reduces the JSON answer to one trimmed, capped summary string. summarize looks
 * the node up and declines before any model call when the node is missing or has no posts. It
 * passes an Ask failure through unchanged.
 */
#include "ai/summarize.hpp"

#include "ai/posts_text.hpp"
#include "ai/prompt.hpp"
#include "core/fields.hpp"
#include "core/text.hpp"

namespace vantorel::ai {

namespace fields = core::fields;

namespace {

// Placeholders {title} and {posts}; every other brace is literal.
constexpr std::string_view SUMMARY =
    R"TEMPLATE(次は、メモ「{title}」の本文（会話やメモの書き込み）です。内容を3行以内の日本語で要約してください。
結論や決まったことがあれば必ず入れる。箇条書きの「・」で始める。出力は次の JSON だけ。説明文やコードブロックの記号は付けない。
{"summary": "・...
・...
・..."}

本文:
{posts}
)TEMPLATE";

constexpr std::size_t SUMMARY_CAP = 600;

}  // namespace

std::string summary_prompt(const json::object& node) {
  return fill_prompt(SUMMARY,
                     {{"title", fields::text(node, "title")}, {"posts", posts_text(node)}});
}

json::object summary_from(const json::object& answer) {
  const auto summary = fields::text(answer, "summary");
  // Trimming comes before the cut, so surrounding whitespace never uses up part of the
  // 600-character cap.
  return json::object{{"summary", fields::cut(core::trim(summary), SUMMARY_CAP)}};
}

core::Result<json::object> summarize(const json::value& world, std::string_view id,
                                     const Ask& ask) {
  const auto* node = fields::node(fields::nodes(world), id);
  if (!node || fields::posts(*node).empty())
    return core::declined(core::FailureCode::too_little, "要約する本文がありません");
  const auto result = ask(summary_prompt(*node), "sonnet");
  if (!result) return result.error();
  return summary_from(*result);
}

}  // namespace vantorel::ai
