#pragma once
// The back end's settings, read from the environment once at initialisation (the desktop
// program gives its own back end a few by value) and immutable afterwards; shared freely
// between threads.

#include "ai/context.hpp"
#include "platform/environment.hpp"

#include <filesystem>
#include <string>

namespace vantorel::server {

namespace fs = std::filesystem;

struct Settings {
  fs::path here;      // HERE: the program folder (index.html, templates, ...)
  fs::path home;      // HOME: KESTREN_DATA, else the user's data home (HERE if it has data.json)
  int port = 8765;    // PORT: KESTREN_PORT, the stand-alone server's
  bool demo = false;  // DEMO: KESTREN_DEMO is "1"
  bool noai = false;  // NOAI: KESTREN_NOAI is "1"
  fs::path gimg;      // GIMG: KESTREN_GIMG, else `添付` in the data home
  fs::path outbox;    // OUTBOX: KESTREN_OUTBOX, else `Vantorel バックアップ` in Documents
  std::string key_service;         // KEY_SERVICE: KESTREN_KEY_SERVICE, else "Vantorel"
  std::string anthropic_base_url;  // ANTHROPIC_BASE_URL, else https://api.anthropic.com
  fs::path claude;                 // CLAUDE: `claude` on PATH at start, else /usr/local/bin/claude
  std::string video_base;          // KESTREN_VIDEO_BASE, else https://www.youtube.com
  bool wayland = false;            // WAYLAND_DISPLAY is set: the Linux clipboard tool is wl-copy

  // Reads every setting; unset and empty variables take their defaults. Throws
  // std::invalid_argument with a one-line reason for a KESTREN_PORT that is not a port number.
  static Settings from_environment(const fs::path& here, const platform::Environment& env);

  // The desktop program's own back end on data home `home`: demo, AI only when `ai` (the
  // user's own key) and KESTREN_NOAI does not turn it off, no port of its own (the program
  // binds one); the other settings from the environment as for the stand-alone server.
  static Settings for_desktop(const fs::path& here, const platform::Environment& env, fs::path home,
                              bool ai);

  // What the AI gateway needs of these settings.
  ai::AiSettings ai() const;
};

}  // namespace vantorel::server
