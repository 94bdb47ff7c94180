#pragma once
// The system key store holding one password item, named by service and account. The command
// of each operation is a pure function of an OS form, so every form is tested on every
// machine; one runner executes them. Stateless apart from its settings; safe on any thread.
//
// OS forms: macOS the `security` tool (the store goes through `security -i` with the command
// on standard input, so the password is in no process's argument list); Linux libsecret's
// `secret-tool` (the password on standard input); Windows has no key store here.

#include "platform/paths.hpp"
#include "platform/process.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace vantorel::platform {

struct KeychainItem {
  std::string service;
  std::string account;
  std::string label;  // shown to the user by the key store; used when storing
};

// One run of a key-store tool. An empty argv means the operation cannot be done on this OS
// form (or with these names); `unavailable` then says why, in a few words.
struct KeychainCommand {
  std::vector<std::string> argv;
  std::optional<std::string> input;  // standard input; nothing means the null device
  std::string unavailable;
};

// Prints the item's password on standard output, exit status 0 when found.
KeychainCommand keychain_read_command(Os os, const KeychainItem& item);
// Creates the item or replaces its password; the password travels on standard input only.
KeychainCommand keychain_store_command(Os os, const KeychainItem& item,
                                       const std::string& password);
// Deletes the item; whether there was one is not told.
KeychainCommand keychain_remove_command(Os os, const KeychainItem& item);

// How a store ended.
struct KeychainStore {
  enum class Outcome { stored, failed, not_started, timed_out, unavailable };
  Outcome outcome = Outcome::failed;
  std::string detail;  // the tool's standard error, password blotted out (failed), or why it
                       // did not run
};

// Runs the commands of one OS form with the process runner and a time limit of 10 seconds.
class Keychain {
 public:
  Keychain(Os os, KeychainItem item, ProcessRunner run = run_process);

  // The password with surrounding white space removed; "" when there is none, the tool cannot
  // be started, fails or runs past the limit.
  std::string read() const;
  // Stores the password (replacing an earlier one); stored only when it then reads back.
  KeychainStore store(const std::string& password) const;
  // Removes the item; every outcome is ignored.
  void remove() const;

  static constexpr std::chrono::seconds TIME_LIMIT{10};

 private:
  ProcessResult run(const KeychainCommand& command) const;

  Os os_;
  KeychainItem item_;
  ProcessRunner run_;
};

}  // namespace vantorel::platform
