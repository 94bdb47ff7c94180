#pragma once
// Related-topic suggestions: the model picks, from the other topics of the world, up to five that
// are related in meaning to one topic, leaving out those already linked to it or above it. Every
// id of the answer is checked against the candidates shown. Nothing is written. Pure functions
// apart from suggest, which calls the Ask it is given; safe on any thread.

#include "ai/ask.hpp"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel::ai {

// The prompt template: {target}, {where} and {items}.
extern const std::string_view SUGGEST;

inline constexpr std::size_t CANDIDATES_MAX = 400;
inline constexpr std::size_t SUGGESTIONS_MAX = 5;
inline constexpr std::size_t REASON_MAX = 60;

// The ids that may be suggested for the topic `id`, in document order, at most CANDIDATES_MAX:
// every topic but the root, the topic itself, the topics linked to it (either way, any kind) and
// its ancestors. The ancestor walk stops at a missing or empty parent, at a parent that names no
// node (which is still left out), and at the first node met twice.
std::vector<std::string> suggest_candidates(const json::value& world, std::string_view id);

// SUGGEST filled in for the topic `id` with one "- id ／ breadcrumb" line per candidate.
std::string suggest_prompt(const json::object& nodes, std::string_view id,
                           const std::vector<std::string>& candidates);

// {"suggestions": [{id, reason}, ...]}: the answer's entries whose id is a candidate, in the
// answer's order (repeats kept), at most SUGGESTIONS_MAX, reasons cut to REASON_MAX.
json::object suggest_pick(const std::vector<std::string>& candidates, const json::object& answer);

// The operation for the topic `id`: {"suggestions": [...]}, or declined with the message.
// Without candidates the model is not asked; otherwise it is asked with the default model.
core::Result<json::object> suggest(const json::value& world, std::string_view id, const Ask& ask);

}  // namespace vantorel::ai
