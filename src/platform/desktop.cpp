#include "platform/desktop.hpp"

namespace vantorel::platform {

std::vector<std::string> kickstart_command(Os os, unsigned uid, const std::string& agent) {
  switch (os) {
    case Os::macos: return {"launchctl", "kickstart", "gui/" + std::to_string(uid) + "/" + agent};
    case Os::linux: return {"systemctl", "--user", "start", agent};
    case Os::windows: return {};
  }
  return {};
}

}  // namespace vantorel::platform
