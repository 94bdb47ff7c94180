#pragma once
// Routing a new memo into the map: the model sees an outline of the world and the memo, and
// plans up to five parts, each appended to a topic or made a new topic; every id of the plan is
// checked against the world. Nothing is written. Also the breadcrumb of a topic and the other
// node readings the organising features share. Pure functions apart from route_memo, which calls
// the loader and the Ask it is given; safe on any thread.

#include "ai/ask.hpp"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vantorel::ai {

// The prompt template: {outline}, {text}, {hint} and {today}.
extern const std::string_view ROUTE;

inline constexpr std::size_t MEMO_MAX = 30000;    // code points, after trimming
inline constexpr std::size_t OUTLINE_ROWS = 800;  // topics shown to the model
inline constexpr std::size_t HEAD_MAX = 60;       // code points of a topic's head text
inline constexpr std::size_t PLAN_ITEMS = 5;      // parts of one memo

// The node's `parent` when it is a text; nothing for the root's null or any other value.
std::optional<std::string_view> parent_of(const json::object& node);

// True for the top node: stored under "root", or with the `id` "root".
bool is_root(std::string_view key, const json::object& node);

// The text with every run of white space turned into one space (not trimmed).
std::string one_line(std::string_view text);

// `path_of`: the titles of the node's ancestors below the root and then its own, joined by
// " › "; empty for the root and for an id that names no node. The walk stops at the root, at a
// parent that names no node, and at the first node met twice (a circle of parent links).
std::string path_of(const json::object& nodes, std::string_view id);

// What the outline shows of a topic's content: the digest's text when there is a digest, else
// the summary's, else the last post's; one line, at most HEAD_MAX code points.
std::string head_text(const json::object& node);

// "id ｜ breadcrumb[ ｜ head]" for each topic but the root, in document order, at most
// OUTLINE_ROWS rows joined by line feeds; "（まだトピックがない）" when there is none.
std::string outline_of(const json::object& nodes);

// ROUTE filled in. `memo` is the trimmed memo, `today` the local date as YYYY-MM-DD.
std::string route_prompt(std::string_view outline, std::string_view memo, std::string_view hint,
                         std::string_view today);

// {"items": [...]}: the memo cut at the starts the answer's plan items copied, each part routed
// to an existing topic ("append") or to a new one; ids naming no suitable node are replaced.
// Never fails: an answer without usable items routes the whole memo to a new topic at the top.
json::object route_plan(const json::object& nodes, std::string_view memo,
                        const json::object& answer);

// The operation: `text` and `hint` as the request gave them (non-texts take their text form).
// The world is loaded only once the memo has passed its checks. Gives {"items": [...]} or
// a declined failure with the message; asks the model with "sonnet".
core::Result<json::object> route_memo(const json::value& text, const json::value& hint,
                                      std::string_view today,
                                      const std::function<json::value()>& load_world,
                                      const Ask& ask);

}  // namespace vantorel::ai
