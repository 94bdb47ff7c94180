#pragma once
// The three-line summary of a node's posts. Stateless; runs on the caller's thread and blocks
// it while the model works. The prompt and the reading of the answer are pure functions.

#include "ai/ask.hpp"
#include "core/json.hpp"

#include <string>
#include <string_view>

namespace vantorel::ai {

namespace json = boost::json;

// The filled SUMMARY prompt: the node's whole title and its numbered posts (60000 characters).
std::string summary_prompt(const json::object& node);

// {"summary": s}: the answer's `summary` as text, trimmed, cut to 600 characters ("" when absent).
json::object summary_from(const json::object& answer);

// POST /api/summary: the summary of node `id` of `world`, or declined when the node is
// missing or has no posts, or the model gave a message.
core::Result<json::object> summarize(const json::value& world, std::string_view id, const Ask& ask);

}  // namespace vantorel::ai
