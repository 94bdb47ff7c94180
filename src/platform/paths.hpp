#pragma once
// Per-OS locations of the user's folders. Pure functions of an OS form and an environment.

#include "platform/environment.hpp"

#include <filesystem>

namespace vantorel::platform {

namespace fs = std::filesystem;

enum class Os { windows, macos, linux };

// The OS this program was built for.
Os this_os();

// The user's data home for Vantorel: Windows `%APPDATA%\Vantorel` (home folder when APPDATA is
// empty), macOS `~/Library/Application Support/Vantorel`, Linux `$XDG_DATA_HOME/Vantorel` or
// `~/.local/share/Vantorel`.
fs::path data_home(Os os, const Environment& env);

// Where the window keeps the page's storage between starts (the last world and its view, and
// changes not stored yet): `Vantorel-window` beside the data home, never inside it, so that no
// backup or archive copies it. Its cache: Linux `$XDG_CACHE_HOME/Vantorel` or
// `~/.cache/Vantorel`, elsewhere `cache` inside the storage folder.
struct WindowStorage {
  fs::path storage;
  fs::path cache;
};
WindowStorage window_storage(Os os, const Environment& env);

// The user's home folder: HOME (USERPROFILE on Windows); without HOME, the account's home.
fs::path user_home(Os os, const Environment& env);

// The home folder of the account this process runs as, as the system records it; "/" when it
// has none.
fs::path account_home();

}  // namespace vantorel::platform
