#include "platform/keychain.hpp"

#include "core/text.hpp"

#include <string_view>

namespace vantorel::platform {

namespace {

constexpr const char* NO_STORE = "この OS にはキーの保管場所がありません";
constexpr const char* LINE_BREAK = "改行を含む名前やキーは保存できません";

// One argument of a `security -i` command line: in double quotes, with `"` and `\` escaped.
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out + "\"";
}

// `security -i` reads one command per line, so a line break (or a NUL, which ends the C text)
// would cut the command short.
bool has_line_break(const std::string& text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos;
}

// The text with every occurrence of the password blotted out: tools may echo what they got.
std::string without(std::string text, const std::string& password) {
  if (password.empty()) return text;
  for (auto at = text.find(password); at != std::string::npos; at = text.find(password, at))
    text.replace(at, password.size(), "***");
  return text;
}

KeychainCommand macos_store(const KeychainItem& item, const std::string& password) {
  for (const auto* field : {&item.service, &item.account, &item.label, &password})
    if (has_line_break(*field)) return {{}, std::nullopt, LINE_BREAK};
  // -U replaces an item with the same service and account.
  const std::string line = "add-generic-password -U -s " + quoted(item.service) + " -a " +
                           quoted(item.account) + " -l " + quoted(item.label) + " -w " +
                           quoted(password) + "\n";
  return {{"security", "-i"}, line, ""};
}

}  // namespace

KeychainCommand keychain_read_command(Os os, const KeychainItem& item) {
  switch (os) {
    case Os::macos:
      return {{"security", "find-generic-password", "-s", item.service, "-a", item.account, "-w"},
              std::nullopt,
              ""};
    case Os::linux:
      return {{"secret-tool", "lookup", "service", item.service, "account", item.account},
              std::nullopt,
              ""};
    case Os::windows:
      break;
  }
  return {{}, std::nullopt, NO_STORE};
}

KeychainCommand keychain_store_command(Os os, const KeychainItem& item,
                                       const std::string& password) {
  switch (os) {
    case Os::macos:
      return macos_store(item, password);
    case Os::linux:
      return {{"secret-tool", "store", "--label=" + item.label, "service", item.service, "account",
               item.account},
              password,
              ""};
    case Os::windows:
      break;
  }
  return {{}, std::nullopt, NO_STORE};
}

KeychainCommand keychain_remove_command(Os os, const KeychainItem& item) {
  switch (os) {
    case Os::macos:
      return {{"security", "delete-generic-password", "-s", item.service, "-a", item.account},
              std::nullopt,
              ""};
    case Os::linux:
      return {{"secret-tool", "clear", "service", item.service, "account", item.account},
              std::nullopt,
              ""};
    case Os::windows:
      break;
  }
  return {{}, std::nullopt, NO_STORE};
}

Keychain::Keychain(Os os, KeychainItem item, ProcessRunner run)
    : os_(os), item_(std::move(item)), run_(std::move(run)) {}

ProcessResult Keychain::run(const KeychainCommand& command) const {
  ProcessSpec spec;
  spec.argv = command.argv;
  spec.input = command.input;
  spec.time_limit = TIME_LIMIT;
  spec.streams = Streams::separate;  // the password alone on stdout; errors apart
  return run_(spec);
}

std::string Keychain::read() const {
  const auto command = keychain_read_command(os_, item_);
  if (command.argv.empty()) return "";
  const auto r = run(command);
  if (r.outcome != ProcessResult::Outcome::exited || r.exit_code != 0) return "";
  return std::string(core::trim(r.output));
}

KeychainStore Keychain::store(const std::string& password) const {
  using Outcome = KeychainStore::Outcome;
  const auto command = keychain_store_command(os_, item_, password);
  if (command.argv.empty()) return {Outcome::unavailable, command.unavailable};
  const auto r = run(command);
  switch (r.outcome) {
    case ProcessResult::Outcome::not_started:
      return {Outcome::not_started, r.error};
    case ProcessResult::Outcome::timed_out:
      return {Outcome::timed_out, ""};
    case ProcessResult::Outcome::exited:
      break;
  }
  if (r.exit_code != 0) return {Outcome::failed, without(r.error_output, password)};
  // `security -i` may end with status 0 although its command failed: only a password that
  // reads back counts as stored.
  if (read() != core::trim(password))
    return {Outcome::failed, "保存したキーを読み戻せませんでした"};
  return {Outcome::stored, ""};
}

void Keychain::remove() const {
  const auto command = keychain_remove_command(os_, item_);
  if (!command.argv.empty()) run(command);
}

}  // namespace vantorel::platform
