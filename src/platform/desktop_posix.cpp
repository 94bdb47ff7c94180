#include "platform/desktop.hpp"

namespace vantorel::platform {

// These systems open things by starting a tool (see open_command); there is no shell action.
bool shell_open(const std::string&) {
  return false;
}

}  // namespace vantorel::platform
