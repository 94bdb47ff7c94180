#pragma once
// The study quiz: true/false questions made from a node's posts, each kept only when the
// passage the model quotes for it can be found again in the posts. Stateless; runs on the
// caller's thread and blocks it while the model works. The source text, the prompt and the
// reading of the answer are pure functions.

#include "ai/ask.hpp"
#include "core/json.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vantorel::ai {

namespace json = boost::json;

inline constexpr std::size_t QUIZ_BUDGET = 40000;

// The quiz's source: the trimmed texts of the posts that have a text, starred posts first in
// list order, then the others newest first; a text that would take the running total of text
// past `budget` is skipped. Texts are separated by "\n\n---\n\n".
std::string quiz_text(const json::object& node, std::size_t budget = QUIZ_BUDGET);

// The filled QUIZ prompt: the first line of the node's title, 10 questions, the avoid text made
// of the first 40 `avoid` items (each as text, cut to 120 characters; a non-list counts as
// none), and the source text.
std::string quiz_prompt(const json::object& node, const json::value& avoid,
                        const std::string& source);

// {"questions": [...]} with the answer's questions whose quote, stripped of white space, "**",
// 「」『』 and "…", has at least 8 characters and occurs whole, or by its first 20 characters,
// in the source stripped of white space and "**". Nothing when no question survives.
std::optional<json::object> questions_from(const json::object& answer, std::string_view source);

// POST /api/quiz: questions about node `id` of `world`, avoiding the questions in `avoid`, or an
// declined (no posts, too little text, the model's message, no grounded question).
core::Result<json::object> quiz(const json::value& world, std::string_view id,
                                const json::value& avoid, const Ask& ask);

}  // namespace vantorel::ai
