#pragma once
// What the main window decides before and while the web view runs, as pure functions of the
// environment and of addresses, so that they are tested without a display or a web engine.
// Stateless; any thread may call.

#include "platform/environment.hpp"
#include "platform/paths.hpp"

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantorel::app {

namespace fs = std::filesystem;

// Whether a window can be shown at all: on Linux an X11 (DISPLAY) or Wayland (WAYLAND_DISPLAY)
// session; macOS and Windows always have a desktop.
bool has_display(platform::Os os, const platform::Environment& env);

// Whether this machine offers the web engine a GPU: on Linux a render node (/dev/dri/renderD*)
// that this user can open for reading and writing; macOS and Windows are assumed to have one.
bool gpu_usable(platform::Os os, const fs::path& dri = "/dev/dri");

struct EngineConditions {
  bool root = false;  // the program runs as the superuser
  bool gpu = true;    // gpu_usable()
};

// The variables to set for the embedded Chromium before the toolkit starts, in order. Its
// sandbox cannot run as root, so it is switched off then and only then; without a GPU it renders
// in software. Flags the user already put in QTWEBENGINE_CHROMIUM_FLAGS are kept, and so is a
// QT_QUICK_BACKEND the user chose.
std::vector<std::pair<std::string, std::string>> web_engine_variables(
    const platform::Environment& env, const EngineConditions& conditions);

// Whether an address that a page wants to open goes to the default browser: it begins with
// "http://" or "https://". Every other address (about:blank, mailto:, file:, ...) is dropped.
bool opens_in_browser(std::string_view url);

// Whether a clicked link from `page_url` to `target_url` leaves the page's site: another
// scheme, host (case-insensitive) or port (default ports count as written out). An address
// that cannot be read as a URL with a host leaves the site.
bool leaves_site(std::string_view page_url, std::string_view target_url);

}  // namespace vantorel::app
