#include "server/settings.hpp"

#include "core/layout.hpp"
#include "platform/paths.hpp"

#include <algorithm>
#include <charconv>
#include <optional>
#include <stdexcept>
#include <vector>

namespace vantorel::server {

namespace {

std::string or_default(const std::string& value, std::string fallback) {
  return value.empty() ? std::move(fallback) : value;
}

int read_port(const std::string& text) {
  if (text.empty()) return 8765;
  int port = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (ec != std::errc{} || end != text.data() + text.size() || port < 1 || port > 65535)
    throw std::invalid_argument("KESTREN_PORT must be a port number from 1 to 65535, not \"" +
                                text + "\"");
  return port;
}

// The data home when KESTREN_DATA names none: the user's own, as the desktop program's, so
// that the always-on server and the window share one; a data home made in the program folder
// by earlier versions (it holds the main world) stays where it is. The program folder is no
// place for new notes: installed, it belongs to the package (read-only, replaced on every
// update); in a build tree, a clean build deletes it.
fs::path home_by_default(const fs::path& here, const platform::Environment& env) {
  if (fs::exists(here / layout::MAIN_WORLD)) return here;
  return platform::data_home(platform::this_os(), env);
}

// The first executable file named `name` in the folders of a search path; the OS's
// separator and, on Windows, its program suffixes.
std::optional<fs::path> find_on_path(const std::string& name, const std::string& path) {
  const bool windows = platform::this_os() == platform::Os::windows;
  const char separator = windows ? ';' : ':';
  const std::vector<std::string> suffixes =
      windows ? std::vector<std::string>{".exe", ".cmd", ".bat"} : std::vector<std::string>{""};
  std::size_t start = 0;
  while (start <= path.size()) {
    const auto end = std::min(path.find(separator, start), path.size());
    const fs::path folder = path.substr(start, end - start);
    start = end + 1;
    if (folder.empty() || !folder.is_absolute()) continue;  // never the working folder
    for (const auto& suffix : suffixes) {
      std::error_code ec;
      const auto candidate = folder / (name + suffix);
      const auto st = fs::status(candidate, ec);
      const auto exec = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
      const bool runnable = windows || (st.permissions() & exec) != fs::perms::none;
      if (!ec && fs::is_regular_file(st) && runnable) return candidate;
    }
  }
  return std::nullopt;
}

}  // namespace

ai::AiSettings Settings::ai() const {
  ai::AiSettings a;
  a.noai = noai;
  a.demo = demo;
  a.key_service = key_service;
  a.claude = claude;
  a.anthropic_base_url = anthropic_base_url;
  return a;
}

namespace {

// Every setting but the data home's choice, the port, DEMO and NOAI.
Settings read_settings(const fs::path& here, fs::path home, const platform::Environment& env) {
  Settings s;
  s.here = here;
  s.home = std::move(home);
  const auto gimg = env.get("KESTREN_GIMG");
  s.gimg = gimg.empty() ? layout::attachments(s.home) : fs::path(gimg);
  const auto outbox = env.get("KESTREN_OUTBOX");
  s.outbox = outbox.empty() ? platform::user_home(platform::this_os(), env) / "Documents" /
                                  layout::ARCHIVES_IN_DOCUMENTS
                            : fs::path(outbox);
  s.key_service = or_default(env.get("KESTREN_KEY_SERVICE"), "Vantorel");
  s.anthropic_base_url = or_default(env.get("ANTHROPIC_BASE_URL"), "https://api.anthropic.com");
  s.video_base = or_default(env.get("KESTREN_VIDEO_BASE"), "https://www.youtube.com");
  s.claude = find_on_path("claude", env.get("PATH")).value_or("/usr/local/bin/claude");
  s.wayland = !env.get("WAYLAND_DISPLAY").empty();
  return s;
}

}  // namespace

Settings Settings::from_environment(const fs::path& here, const platform::Environment& env) {
  const auto data = env.get("KESTREN_DATA");
  Settings s = read_settings(here, data.empty() ? home_by_default(here, env) : fs::path(data), env);
  s.port = read_port(env.get("KESTREN_PORT"));
  s.demo = env.get("KESTREN_DEMO") == "1";
  s.noai = env.get("KESTREN_NOAI") == "1";
  return s;
}

Settings Settings::for_desktop(const fs::path& here, const platform::Environment& env,
                               fs::path home, bool ai) {
  Settings s = read_settings(here, std::move(home), env);
  s.port = 0;
  s.demo = true;
  s.noai = !ai || env.get("KESTREN_NOAI") == "1";
  return s;
}

}  // namespace vantorel::server
