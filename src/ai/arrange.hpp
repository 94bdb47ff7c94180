#pragma once
// Grouping a topic's children in reading order: the model sorts them into named groups; every
// child ends up in exactly one group, those the model forgot in a last group "その他". Nothing
// is written. Pure functions apart from arrange, which calls the Ask it is given; safe on any
// thread.

#include "ai/ask.hpp"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel::ai {

// The prompt template: {title} and {items}.
extern const std::string_view PROMPT;

inline constexpr std::size_t CHILD_TEXT_MAX = 300;  // code points of a child's text shown
inline constexpr std::size_t GRANDCHILDREN_SHOWN = 15;
inline constexpr std::size_t GROUP_NAME_MAX = 20;

// The ids of the nodes whose `parent` is `parent`, in document order.
std::vector<std::string> children_of(const json::object& nodes, std::string_view parent);

// What a child says, for its line: its posts' texts joined by spaces, else its `body`; one line,
// at most CHILD_TEXT_MAX code points.
std::string child_text(const json::object& node);

// PROMPT filled in for the topic `parent` ("トップ" for the root) with one line per child:
// id, title, then its text and the titles of its first GRANDCHILDREN_SHOWN children when it has
// them.
std::string arrange_prompt(const json::object& nodes, std::string_view parent,
                           const std::vector<std::string>& children);

// {"groups": [{name, ids}, ...], "reason": ...}: the answer's groups in its order, each child
// taken at its first mention only, groups left without a child dropped, names cut to
// GROUP_NAME_MAX; the children never mentioned form a last group "その他". `reason` is the
// answer's, unchanged ("" when absent).
json::object arrange_groups(const std::vector<std::string>& children, const json::object& answer);

// The operation for the topic `parent`: {"groups", "reason"}, or declined with the message; asks
// the model with the default model.
core::Result<json::object> arrange(const json::value& world, std::string_view parent,
                                   const Ask& ask);

}  // namespace vantorel::ai
