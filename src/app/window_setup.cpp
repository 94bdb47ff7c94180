/*
 * Decides the window's setup from the environment and from addresses: whether a display and a GPU
 * exist, which Chromium variables follow from that, and whether a link keeps to its page's site,
 * judged by comparing origins parsed with Boost.URL.
 */
#include "app/window_setup.hpp"

#include "core/files.hpp"

#include <boost/url/parse.hpp>

#include <algorithm>
#include <cctype>
#include <optional>

namespace vantorel::app {

namespace {

// Scheme, lower-case host and port with the scheme's default filled in.
struct Origin {
  std::string scheme, host, port;
  bool operator==(const Origin&) const = default;
};

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Gives nothing for an address Boost.URL cannot parse, or one without an authority or with an
// empty host (about:blank, mailto:x); leaves_site counts such an address as leaving.
std::optional<Origin> origin_of(std::string_view url) {
  const auto parsed = boost::urls::parse_uri(url);
  if (!parsed || !parsed->has_authority() || parsed->encoded_host().empty()) return std::nullopt;
  Origin o{lower(parsed->scheme()), lower(parsed->encoded_host()), std::string(parsed->port())};
  if (o.port.empty()) o.port = o.scheme == "https" ? "443" : o.scheme == "http" ? "80" : "";
  return o;
}

}  // namespace

bool has_display(platform::Os os, const platform::Environment& env) {
  if (os != platform::Os::linux) return true;
  return !env.get("DISPLAY").empty() || !env.get("WAYLAND_DISPLAY").empty();
}

bool gpu_usable(platform::Os os, const fs::path& dri) {
  if (os != platform::Os::linux) return true;
  std::error_code ec;
  // A missing or unreadable folder sets ec and ends the loop at once, so the answer is then false.
  for (fs::directory_iterator it(dri, ec), end; !ec && it != end; it.increment(ec)) {
    const auto name = it->path().filename().string();
    if (name.starts_with("renderD") && core::can_read_and_write(it->path())) return true;
  }
  return false;
}

std::vector<std::pair<std::string, std::string>> web_engine_variables(
    const platform::Environment& env, const EngineConditions& conditions) {
  std::vector<std::pair<std::string, std::string>> vars;
  if (conditions.root) vars.emplace_back("QTWEBENGINE_DISABLE_SANDBOX", "1");
  if (!conditions.gpu) {
    std::string flags = env.get("QTWEBENGINE_CHROMIUM_FLAGS");
    // A substring test, so flags already containing the text pass through unchanged; "--foo"
    // becomes "--foo --disable-gpu", and empty flags become "--disable-gpu" alone.
    if (flags.find("--disable-gpu") == std::string::npos) {
      flags += flags.empty() ? "--disable-gpu" : " --disable-gpu";
    }
    vars.emplace_back("QTWEBENGINE_CHROMIUM_FLAGS", flags);
    // The view's own layer would still draw through OpenGL, which may be missing altogether.
    if (env.get("QT_QUICK_BACKEND").empty()) vars.emplace_back("QT_QUICK_BACKEND", "software");
  }
  return vars;
}

bool opens_in_browser(std::string_view url) {
  return url.starts_with("http://") || url.starts_with("https://");
}

bool leaves_site(std::string_view page_url, std::string_view target_url) {
  const auto from = origin_of(page_url);
  const auto to = origin_of(target_url);
  // Either side without an origin counts as leaving, so such a clicked link goes to the browser.
  return !from || !to || *from != *to;
}

}  // namespace vantorel::app
