#include "server/settings.hpp"

#include "platform/paths.hpp"

#include <charconv>
#include <stdexcept>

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

}  // namespace

Settings Settings::from_environment(const fs::path& here, const platform::Environment& env) {
  Settings s;
  s.here = here;
  const auto data = env.get("KESTREN_DATA");
  s.home = data.empty() ? here : fs::path(data);
  s.port = read_port(env.get("KESTREN_PORT"));
  s.demo = env.get("KESTREN_DEMO") == "1";
  s.noai = env.get("KESTREN_NOAI") == "1";
  const auto gimg = env.get("KESTREN_GIMG");
  s.gimg = gimg.empty() ? s.home / "添付" : fs::path(gimg);
  const auto outbox = env.get("KESTREN_OUTBOX");
  s.outbox = outbox.empty()
                 ? platform::user_home(platform::this_os(), env) / "Documents" / "Vantorel バックアップ"
                 : fs::path(outbox);
  s.key_service = or_default(env.get("KESTREN_KEY_SERVICE"), "Vantorel");
  s.anthropic_base_url = or_default(env.get("ANTHROPIC_BASE_URL"), "https://api.anthropic.com");
  s.video_base = or_default(env.get("KESTREN_VIDEO_BASE"), "https://www.youtube.com");
  return s;
}

}  // namespace vantorel::server
