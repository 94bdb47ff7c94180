#pragma once
// Operations that hand things to the desktop: the contact object, feedback by clipboard or
// mail, revealing an exported file, and the backup archive on request. Each runs on its
// request's thread and waits for the tool it starts.

#include "platform/desktop.hpp"
#include "server/call.hpp"

#include <filesystem>
#include <optional>
#include <string_view>

namespace vantorel::server {

// Longest feedback text sent, in characters.
inline constexpr std::size_t FEEDBACK_LIMIT = 20000;

// The desktop tool forms of this system and session.
platform::DesktopForm desktop_form(const Settings& settings);

// `contact.json` of the program folder as it is, or {"email": "", "version": ""} when it is
// missing or not JSON in UTF-8.
json::value contact(const fs::path& here);

// The canonical form of `path` when it is an absolute path to something that exists strictly
// inside the canonical `folder` (not the folder itself); nothing otherwise.
std::optional<fs::path> inside_folder(const fs::path& folder, std::string_view path);

// GET /api/contact: the contact object.
Outcome contact_info(Call& call, std::string_view rest);
// POST /api/feedback {body, how}: copies or mails the text; {"ok": true} or declined.
Outcome send_feedback(Call& call, std::string_view rest);
// POST /api/open {path}: reveals a path inside the export folder `書き出し`; always {"ok": true}.
Outcome reveal_export(Call& call, std::string_view rest);
// POST /api/backup/export: writes an archive, reveals it; {"path", "worlds"}.
Outcome backup_export(Call& call, std::string_view rest);

}  // namespace vantorel::server
