#pragma once
// The pyramid tools over a node and its subtree: a conclusion, a structural check, a report
// saved as a Markdown file, and a digest of posts and subtree together. Stateless; each call
// runs on the caller's thread and blocks it while the model works. Outlines, prompts and the
// reading of answers are pure functions; only `report` writes, one file in its folder.

#include "ai/ask.hpp"
#include "core/json.hpp"
#include "platform/paths.hpp"

#include <cstddef>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vantorel::ai {

namespace fs = std::filesystem;
namespace json = boost::json;

inline constexpr std::size_t TREE_DEPTH = 3;
inline constexpr std::size_t REPORT_TREE_DEPTH = 4;
inline constexpr std::size_t TREE_LIMIT = 40000;

// The outline of the subtree of `start`, which must be a key of `nodes`: one line per node,
// depth first, children in document order, down to `depth` levels below `start`. A line is two
// spaces per level, "- ", the whole title, " [id=<id>]" and, when the node has a gist, " … " and
// the gist with each run of white space made one space. Gist: "まとめ: " + digest text, else
// "つまり: " + conclusion text, else "要約: " + summary text, else "本文: " + the post texts
// joined by " ／ " (a post without text counts as "[画像]"), cut to 400 characters, else none.
// The lines are joined with line feeds and cut to `limit` characters.
std::string tree_text(const json::object& nodes, std::string_view start,
                      std::size_t depth = TREE_DEPTH, std::size_t limit = TREE_LIMIT);

// The filled prompts for node `id`, which must be a key of `nodes`. The title shown is "トップ"
// for the root and otherwise the whole title (the report: its first line); the digest always
// shows the node's own whole title.
std::string conclude_prompt(const json::object& nodes, std::string_view id);
std::string check_prompt(const json::object& nodes, std::string_view id);
std::string report_prompt(const json::object& nodes, std::string_view id);
std::string digest_prompt(const json::object& nodes, std::string_view id);

// {"conclusion", "points"} for conclude and digest: the conclusion as text, trimmed, cut to 300
// characters; the first 5 present points as text, each cut to 80 characters.
json::object conclusion_from(const json::object& answer);

// {"overall", "findings"}: overall cut to 100 characters; of the first 6 findings those that
// are objects, with type (10), message and suggest (100 each) and the ids that name nodes.
json::object check_from(const json::object& answer, const json::object& nodes);

// The answer's markdown as text, trimmed; nothing when that leaves nothing.
std::optional<std::string> report_text_from(const json::object& answer);

// The report file for a title shown to the model: safe_name(title) + "_YYYY-MM-DD_HHMM.md" of
// local time `now`, directly inside `folder` whatever the title holds. The name part loses
// characters at its end while the whole name would take more than 255 bytes.
fs::path report_file(const fs::path& folder, std::string_view title, std::time_t now);

// A text as a text file's bytes on `os`: line feeds become CR LF on Windows; elsewhere
// unchanged.
std::string text_file_bytes(std::string_view text, platform::Os os);

// Where and when `report` saves.
struct ReportPlace {
  fs::path folder;  // layout::reports(home); made with missing parents when needed
  std::time_t now = 0;
  platform::Os os = platform::this_os();
};

// POST /api/conclude, /api/check, /api/report, /api/digest on node `id` of `world`: the result
// object, or declined (unknown node, nothing below or inside it, the model's message,
// an empty report). `report` also saves the report (replacing a file of the same name) and
// answers {"markdown", "path"}; a failure to write it is thrown.
core::Result<json::object> conclude(const json::value& world, std::string_view id, const Ask& ask);
core::Result<json::object> check_pyramid(const json::value& world, std::string_view id,
                                         const Ask& ask);
core::Result<json::object> report(const json::value& world, std::string_view id, const Ask& ask,
                                  const ReportPlace& place);
core::Result<json::object> digest(const json::value& world, std::string_view id, const Ask& ask);

}  // namespace vantorel::ai
