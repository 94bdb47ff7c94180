#include "platform/paths.hpp"

#include "core/layout.hpp"

namespace vantorel::platform {

Os this_os() {
#if defined(_WIN32)
  return Os::windows;
#elif defined(__APPLE__)
  return Os::macos;
#else
  return Os::linux;
#endif
}

fs::path user_home(Os os, const Environment& env) {
  const auto home = env.get(os == Os::windows ? "USERPROFILE" : "HOME");
  if (!home.empty() || os == Os::windows) return fs::path(home);
  // Started without HOME (a service, a stripped environment): the account's home, so that no
  // user folder ends up relative to whatever the working folder happens to be.
  return account_home();
}

fs::path data_home(Os os, const Environment& env) {
  switch (os) {
    case Os::windows: {
      const auto appdata = env.get("APPDATA");
      return (appdata.empty() ? user_home(os, env) : fs::path(appdata)) / "Vantorel";
    }
    case Os::macos:
      return user_home(os, env) / "Library" / "Application Support" / "Vantorel";
    case Os::linux: {
      const auto xdg = env.get("XDG_DATA_HOME");
      return (xdg.empty() ? user_home(os, env) / ".local" / "share" : fs::path(xdg)) / "Vantorel";
    }
  }
  return {};
}

WindowStorage window_storage(Os os, const Environment& env) {
  const fs::path storage = data_home(os, env).parent_path() / layout::WINDOW_STORAGE;
  if (os != Os::linux) return {storage, storage / "cache"};
  const auto xdg = env.get("XDG_CACHE_HOME");
  return {storage, (xdg.empty() ? user_home(os, env) / ".cache" : fs::path(xdg)) / "Vantorel"};
}

}  // namespace vantorel::platform
