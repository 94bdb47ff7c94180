#pragma once
// Command lines of the desktop tools, per OS form, and the one runner that starts them. The
// forms are pure functions, so every form is tested on every machine; running them is the
// process runner's job. Stateless; any thread may call.

#include "platform/paths.hpp"
#include "platform/process.hpp"

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel::platform {

// The command that asks the service manager to start the always-on server's agent: macOS
// `launchctl kickstart gui/<uid>/<agent>`, Linux `systemctl --user start <agent>`; Windows has
// no such manager (an empty command).
std::vector<std::string> kickstart_command(Os os, unsigned uid, const std::string& agent);

// Which desktop tools to use: the OS form and, on Linux, whether the session is Wayland
// (WAYLAND_DISPLAY set), which decides the clipboard tool.
struct DesktopForm {
  Os os = this_os();
  bool wayland = false;
};

// One desktop action: a tool with its arguments and standard input, or, when `shell_open` is
// set, the shell's default action on that target (Windows; no child process to wait for).
struct DesktopCommand {
  std::vector<std::string> argv;
  std::optional<std::string> input;
  std::optional<std::string> shell_open;
};

// Shows a file selected in the file manager: Windows `explorer /select, <path>`, macOS
// `open -R <path>`, Linux `xdg-open <containing folder>`.
DesktopCommand reveal_command(const DesktopForm& form, const std::filesystem::path& path);

// Opens a file, folder or URL with its default application: Windows the shell's default
// action, macOS `open <target>`, Linux `xdg-open <target>`.
DesktopCommand open_command(const DesktopForm& form, const std::string& target);

// Puts text on the clipboard: Windows `clip` with the text as UTF-16LE without a byte-order
// mark, macOS `pbcopy` with UTF-8, Linux `wl-copy` (Wayland) or `xclip -selection clipboard`
// with UTF-8, the text on standard input in each case.
DesktopCommand copy_command(const DesktopForm& form, std::string_view text);

// Valid UTF-8 as UTF-16 little-endian code units, without a byte-order mark.
std::string utf16le(std::string_view utf8);

// "mailto:<address>?subject=<subject>&body=<body>", each part percent-encoded as UTF-8 bytes
// with uppercase hexadecimal; only ASCII letters, digits and "_.-~/" stay as they are.
std::string mailto_url(std::string_view address, std::string_view subject, std::string_view body);

// The shell's default action on a target, as a double click would do. Windows only: on other
// systems it does nothing and returns false (their forms start a tool instead).
bool shell_open(const std::string& target);

// A desktop tool that could not be started where the caller must know it (the clipboard).
class DesktopError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Time a desktop tool is given to finish before it is stopped.
inline constexpr std::chrono::seconds DESKTOP_TIME_LIMIT{10};

// Runs a command and waits until the tool has finished; its exit status and output are not
// looked at. Returns false when the tool (or the shell action) could not be started.
bool run_desktop_command(const DesktopCommand& command, const ProcessRunner& run = run_process);

// The desktop operations. reveal and open_path ignore every failure; copy_text throws
// DesktopError when its tool cannot be started.
void reveal(const DesktopForm& form, const std::filesystem::path& path,
            const ProcessRunner& run = run_process);
void open_path(const DesktopForm& form, const std::string& target,
               const ProcessRunner& run = run_process);
void copy_text(const DesktopForm& form, std::string_view text,
               const ProcessRunner& run = run_process);

}  // namespace vantorel::platform
