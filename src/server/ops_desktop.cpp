/*
 * Hands requests to the desktop through the platform layer: the clipboard and mail client for
 * feedback, the file manager for exports and backups. Every tool is given the desktop form built
 * from the settings, which pairs this operating system with the session's Wayland flag. contact()
 * reads contact.json afresh on each call, and the feedback and contact routes both go through it.
 * inside_folder guards the reveal route so only paths under the export folder reach the file
 * manager.
 */
#include "server/ops_desktop.hpp"

#include "backup/archives.hpp"
#include "core/fields.hpp"
#include "core/files.hpp"
#include "core/layout.hpp"
#include "core/text.hpp"

#include <algorithm>
#include <ctime>

namespace vantorel::server {

namespace {

// Subject line of the feedback mail.
constexpr std::string_view FEEDBACK_SUBJECT = "Vantorel の感想・不具合";

// Shared answer of the routes that report only success; each return copies it.
const json::object OK = {{"ok", true}};

// A null pointer or a non-string value gives false, so a missing or numeric "how" matches nothing.
bool is_text(const json::value* v, std::string_view text) {
  return v && v->is_string() && v->get_string() == text;
}

// The feedback text: absent or null is empty, other values by their text form; cut to the limit.
std::string feedback_text(const json::value* body) {
  // Cut to FEEDBACK_LIMIT characters by core::cut.
  const auto text = body ? core::text_form(*body) : std::string();
  return std::string(core::cut(text, FEEDBACK_LIMIT));
}

std::string contact_email(const fs::path& here) {
  const auto c = contact(here);
  // The fallback contact has "email": "", so a missing contact.json gives an empty address.
  const auto* email = core::fields::member(c, "email");
  return email ? core::text_form(*email) : std::string();
}

}  // namespace

platform::DesktopForm desktop_form(const Settings& settings) {
  return {platform::this_os(), settings.wayland};
}

json::value contact(const fs::path& here) {
  try {
    return core::parse_json(core::read_file(here / layout::CONTACT));
  } catch (const std::exception&) {
    return json::object{{"email", ""}, {"version", ""}};
  }
}

std::optional<fs::path> inside_folder(const fs::path& folder, std::string_view path) {
  // Empty paths and embedded NULs are refused before a path is made of the text.
  if (path.empty() || path.find('\0') != std::string_view::npos) return std::nullopt;
  const fs::path p(path);
  // Relative paths are refused, so nothing is resolved against the working directory.
  if (!p.is_absolute()) return std::nullopt;
  std::error_code ec;
  // Symlinks and ".." are resolved first, so the comparison is made on where the path really
  // leads.
  const auto real = fs::canonical(p, ec);
  if (ec) return std::nullopt;  // also when it does not exist
  const auto real_folder = fs::canonical(folder, ec);
  if (ec) return std::nullopt;
  // Strictly inside: the folder's components are a proper prefix of the path's.
  const auto [f, r] =
      std::mismatch(real_folder.begin(), real_folder.end(), real.begin(), real.end());
  if (f != real_folder.end() || r == real.end()) return std::nullopt;
  return real;
}

Outcome contact_info(Call& call, std::string_view) {
  return contact(call.backend().settings.here);
}

Outcome send_feedback(Call& call, std::string_view) {
  const auto body = call._body().as_object();
  const auto& settings = call.backend().settings;
  const auto text = feedback_text(body.if_contains("body"));
  const auto* how = body.if_contains("how");
  // Any "how" other than "copy" goes on to the mail branch.
  if (is_text(how, "copy")) {
    try {
      platform::copy_text(desktop_form(settings), text);
    } catch (const platform::DesktopError&) {
      // A missing clipboard tool is a thing the user can put right: say which one it is.
      const auto tool = platform::copy_command(desktop_form(settings), text).argv.front();
      return core::declined(
          core::FailureCode::tool_missing,
          "クリップボードに写す道具 " + tool + " が見つかりません。入れてからもう一度どうぞ");
    }
    return OK;
  }
  const auto email = contact_email(settings.here);
  // Mail needs both "how": "mail" and a non-empty contact address; every other case, an unknown
  // "how" included, is declined as having no recipient.
  if (is_text(how, "mail") && !email.empty()) {
    platform::open_path(desktop_form(settings),
                        platform::mailto_url(email, FEEDBACK_SUBJECT, text));
    return OK;
  }
  return core::declined(core::FailureCode::no_recipient, "送り先がまだ決まっていません");
}

Outcome reveal_export(Call& call, std::string_view) {
  const auto body = call._body().as_object();
  const auto& settings = call.backend().settings;
  const auto* path = body.if_contains("path");
  if (path && path->is_string()) {
    // A path that is not a string or lies outside the export folder is ignored, and the answer is
    // still OK.
    if (const auto inside = inside_folder(layout::exports(settings.home), path->get_string()))
      platform::reveal(desktop_form(settings), *inside);
  }
  return OK;
}

Outcome backup_export(Call& call, std::string_view) {
  const auto& settings = call.backend().settings;
  // The archive is written to the outbox with the current time, then revealed before the answer
  // names it and its world count.
  const auto made = backup::export_backup(settings.home, settings.outbox, std::time(nullptr));
  platform::reveal(desktop_form(settings), made.path);
  return json::object{{"path", made.path.string()}, {"worlds", made.worlds}};
}

}  // namespace vantorel::server
