#pragma once
// Fake command-line tools for tests: shell scripts in a folder of their own, to be put first on
// PATH (or called by path), that record every call (argv, working folder, standard input) and
// then do what the test tells them. For the tools of other makers on the user's machine: the
// `claude` tool, key stores, desktop openers and clipboards.

#include "testkit/testkit.hpp"

#include <string>
#include <vector>

namespace testkit {

struct ToolCall {
  std::vector<std::string> argv;  // the script's path, then the arguments
  std::string cwd;                // physical working folder
  std::string input;              // every byte of standard input
};

class FakeTools {
 public:
  FakeTools();

  // Writes the executable script `name`. After recording the call it runs `body` with /bin/sh,
  // where $FAKE_STATE is a folder the scripts share (state()) and $FAKE_STDIN a file holding
  // what came on standard input. The script's exit status is the body's.
  void add(const std::string& name, const std::string& body);

  const fs::path& bin() const { return bin_; }
  const fs::path& state() const { return state_; }
  // bin() first, then this process's PATH.
  std::string path_variable() const;

  // The calls of one tool, oldest first.
  std::vector<ToolCall> calls(const std::string& name) const;

 private:
  TempDir dir_;
  fs::path bin_, state_, calls_;
};

// A `secret-tool` that keeps one password in $FAKE_STATE/secret (lookup/store/clear). A store
// fails with exit status 1 and the text of $FAKE_STATE/store-error on standard error when that
// file exists.
void add_fake_secret_tool(FakeTools& tools);

}  // namespace testkit
