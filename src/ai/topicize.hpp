#pragma once
// The topic map of a node's posts: themes and sub-themes that claim posts by their numbers,
// links between related themes. Stateless; runs on the caller's thread and blocks it while the
// model works. The prompt and the reading of the answer are pure functions.

#include "ai/ask.hpp"
#include "core/json.hpp"

#include <cstddef>
#include <string>
#include <string_view>

namespace vantorel::ai {

namespace json = boost::json;

// The filled TOPICIZE prompt: the node's whole title and its numbered posts (150000 characters).
std::string topic_prompt(const json::object& node);

// {"themes", "links"} from the answer for a node of `post_count` posts. Posts are claimed by
// number, first come first served, sub-themes before their theme; themes past the 10th and
// sub-themes past a theme's 8th are ignored, themes and sub-themes that claim nothing are
// dropped, unclaimed posts go to a last theme "その他", and the first 8 links are kept when
// both ends index the final theme list and differ. Wrongly shaped entries are skipped.
json::object topic_map_from(const json::object& answer, std::size_t post_count);

// POST /api/topicize: the topic map of node `id` of `world`, or declined when the node
// has fewer than 2 posts (or is missing) or the model gave a message.
core::Result<json::object> topicize(const json::value& world, std::string_view id, const Ask& ask);

}  // namespace vantorel::ai
