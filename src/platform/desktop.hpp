#pragma once
// Command lines of the desktop tools, per OS form. Pure functions: running them is the process
// runner's job, so every form is tested on every machine.

#include "platform/paths.hpp"

#include <string>
#include <vector>

namespace vantorel::platform {

// The command that asks the service manager to start the always-on server's agent: macOS
// `launchctl kickstart gui/<uid>/<agent>`, Linux `systemctl --user start <agent>`; Windows has
// no such manager (an empty command).
std::vector<std::string> kickstart_command(Os os, unsigned uid, const std::string& agent);

}  // namespace vantorel::platform
