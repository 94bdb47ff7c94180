#pragma once
// A node's posts as numbered text, the form in which the summary, topic-map and digest prompts
// show them to the model. Pure function.

#include "core/json.hpp"

#include <cstddef>
#include <string>

namespace vantorel::ai {

namespace json = boost::json;

inline constexpr std::size_t POSTS_TEXT_LIMIT = 60000;

// One entry per post, numbered from 1: "[n] who: body", who being "自分" for `by` "me", "相手"
// without `by`, else the text form of `by`; body the post's text, else "[画像]" for a post with a
// picture, else empty. Entries are joined with line feeds (a body keeps its own line feeds), and
// the whole is cut to its first `limit` characters, possibly inside an entry.
std::string posts_text(const json::object& node, std::size_t limit = POSTS_TEXT_LIMIT);

}  // namespace vantorel::ai
