/*
 * Builds the platform-specific commands for starting a background agent, revealing a file, opening
 * a target, copying text and composing mail links, and runs them through a ProcessRunner supplied
 * by the caller. Each *_command function only describes the command for a DesktopForm;
 * run_desktop_command carries it out, with Windows opening handed to shell_open instead of a
 * process. reveal and open_path ignore whether anything started, while copy_text throws when its
 * tool cannot be started.
 */
#include "platform/desktop.hpp"

#include "core/text.hpp"

#include <boost/url/encode.hpp>
#include <boost/url/grammar/alnum_chars.hpp>
#include <boost/url/grammar/lut_chars.hpp>

namespace vantorel::platform {

namespace {

namespace grammar = boost::urls::grammar;

// Characters a mail URL keeps as they are; everything else is percent-encoded.
constexpr grammar::lut_chars MAIL_SAFE = grammar::lut_chars(grammar::alnum_chars) + "_.-~/";

std::string text_of(const std::filesystem::path& p) {
  const auto u8 = p.u8string();
  // u8string gives char8_t units; the bytes are copied unchanged into a plain string.
  return std::string(u8.begin(), u8.end());
}

std::string mail_encode(std::string_view s) {
  return boost::urls::encode(boost::urls::string_view(s.data(), s.size()), MAIL_SAFE);
}

void put_unit(std::string& out, char16_t unit) {
  // Low byte first, which makes the output little-endian.
  out.push_back(static_cast<char>(unit & 0xff));
  out.push_back(static_cast<char>(unit >> 8));
}

}  // namespace

std::vector<std::string> kickstart_command(Os os, unsigned uid, const std::string& agent) {
  switch (os) {
    case Os::macos:
      return {"launchctl", "kickstart", "gui/" + std::to_string(uid) + "/" + agent};
    case Os::linux:
      return {"systemctl", "--user", "start", agent};
    case Os::windows:
      // Windows has no kickstart command, so the argv is empty.
      return {};
  }
  return {};
}

DesktopCommand reveal_command(const DesktopForm& form, const std::filesystem::path& path) {
  switch (form.os) {
    case Os::windows:
      return {{"explorer", "/select,", text_of(path)}};
    case Os::macos:
      return {{"open", "-R", text_of(path)}};
    case Os::linux:
      return {{"xdg-open", text_of(path.parent_path())}};  // no "select" there
  }
  return {};
}

DesktopCommand open_command(const DesktopForm& form, const std::string& target) {
  switch (form.os) {
    case Os::windows:
      return {.shell_open = target};
    case Os::macos:
      return {{"open", target}};
    case Os::linux:
      return {{"xdg-open", target}};
  }
  return {};
}

DesktopCommand copy_command(const DesktopForm& form, std::string_view text) {
  switch (form.os) {
    case Os::windows:
      // clip is fed UTF-16LE text rather than UTF-8.
      return {{"clip"}, utf16le(text)};
    case Os::macos:
      return {{"pbcopy"}, std::string(text)};
    case Os::linux:
      // Under Wayland wl-copy is used, otherwise xclip.
      if (form.wayland) return {{"wl-copy"}, std::string(text)};
      return {{"xclip", "-selection", "clipboard"}, std::string(text)};
  }
  return {};
}

std::string utf16le(std::string_view utf8) {
  std::string out;
  // Each UTF-8 byte yields at most two output bytes, so this covers the whole output.
  out.reserve(utf8.size() * 2);
  for (std::size_t pos = 0; pos < utf8.size();) {
    const char32_t cp = core::next_code_point(utf8, pos);
    if (cp < 0x10000) {
      put_unit(out, static_cast<char16_t>(cp));
    } else {
      // Code points above U+FFFF become a surrogate pair: U+1F600 gives v = 0xF600, high 0xD800 +
      // 0x3D = 0xD83D and low 0xDC00 + 0x200 = 0xDE00.
      const char32_t v = cp - 0x10000;
      put_unit(out, static_cast<char16_t>(0xD800 + (v >> 10)));
      put_unit(out, static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
    }
  }
  return out;
}

std::string mailto_url(std::string_view address, std::string_view subject, std::string_view body) {
  return "mailto:" + mail_encode(address) + "?subject=" + mail_encode(subject) +
         "&body=" + mail_encode(body);
}

bool run_desktop_command(const DesktopCommand& command, const ProcessRunner& run) {
  if (command.shell_open) return shell_open(*command.shell_open);
  // An empty argv, as for kickstart on Windows, runs nothing and counts as not started.
  if (command.argv.empty()) return false;
  ProcessSpec spec;
  spec.argv = command.argv;
  spec.input = command.input;
  spec.time_limit = DESKTOP_TIME_LIMIT;
  // Clipboard owners and opened applications may live on in the background holding the
  // output open; nothing of it is used, so the run ends when the tool itself exits.
  spec.streams = Streams::discarded;
  // True once the tool has started, even if it later fails or runs out of time.
  return run(spec).outcome != ProcessResult::Outcome::not_started;
}

void reveal(const DesktopForm& form, const std::filesystem::path& path, const ProcessRunner& run) {
  run_desktop_command(reveal_command(form, path), run);
}

void open_path(const DesktopForm& form, const std::string& target, const ProcessRunner& run) {
  run_desktop_command(open_command(form, target), run);
}

void copy_text(const DesktopForm& form, std::string_view text, const ProcessRunner& run) {
  const auto command = copy_command(form, text);
  if (!run_desktop_command(command, run))
    throw DesktopError("the clipboard tool " + command.argv.front() + " could not be started");
}

}  // namespace vantorel::platform
