/*
 * Makes fake command-line tools as sh scripts in a temporary folder. add writes bin/<name>, which
 * records each call in its own folder under calls/<name> before running the test's body. That
 * record holds the NUL-separated argv, the physical working folder and the whole of stdin. calls
 * reads those folders back in sorted order, and the state folder is shared with every script
 * through $FAKE_STATE.
 */
#include "testkit/fake_tools.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>

namespace testkit {

namespace {

// Single-quoted for sh.
std::string sh_quoted(const std::string& text) {
  // Each single quote becomes '\'' (close, escaped quote, reopen), so it's becomes 'it'\''s'.
  std::string out = "'";
  for (const char c : text) {
    if (c == '\'')
      out += "'\\''";
    else
      out.push_back(c);
  }
  return out + "'";
}

// Each NUL ends a part, and bytes after the last NUL are dropped. The scripts' printf ends every
// argument with NUL, so no argument is lost.
std::vector<std::string> split_nul(const std::string& bytes) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != '\0') continue;
    parts.push_back(bytes.substr(start, i - start));
    start = i + 1;
  }
  return parts;
}

}  // namespace

// dir_ is declared first, so it exists before the three paths built from it.
FakeTools::FakeTools() : bin_(dir_ / "bin"), state_(dir_ / "state"), calls_(dir_ / "calls") {
  fs::create_directories(bin_);
  fs::create_directories(state_);
  fs::create_directories(calls_);
}

void FakeTools::add(const std::string& name, const std::string& body) {
  // Each call gets a folder named by the time in nanoseconds and the process id, so the calls
  // sort in the order they were made.
  const std::string script =
      "#!/bin/sh\n"
      "FAKE_STATE=" +
      sh_quoted(state_.string()) +
      "; export FAKE_STATE\n"
      "call=" +
      sh_quoted((calls_ / name).string()) +
      "/$(date +%s%N).$$\n"
      "mkdir -p \"$call\"\n"
      "printf '%s\\0' \"$0\" \"$@\" > \"$call/argv\"\n"
      "pwd -P > \"$call/cwd\"\n"
      "cat > \"$call/stdin\"\n"
      "FAKE_STDIN=\"$call/stdin\"; export FAKE_STDIN\n" +
      body + "\n";
  const auto file = bin_ / name;
  write_text(file, script);
  // The owner may read, write and run the script, and the group may read and run it.
  fs::permissions(file, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

std::string FakeTools::path_variable() const {
  const char* path = std::getenv("PATH");
  // When PATH is unset, "/usr/bin:/bin" follows the fake tools instead.
  return bin_.string() + ":" + (path ? path : "/usr/bin:/bin");
}

std::vector<ToolCall> FakeTools::calls(const std::string& name) const {
  std::vector<fs::path> folders;
  std::error_code ec;
  // A tool never called has no folder; the error_code turns that into an empty list rather than an
  // exception.
  for (const auto& entry : fs::directory_iterator(calls_ / name, ec))
    folders.push_back(entry.path());
  std::sort(folders.begin(), folders.end());
  std::vector<ToolCall> calls;
  for (const auto& f : folders) {
    ToolCall call;
    call.argv = split_nul(read_text(f / "argv"));
    call.cwd = read_text(f / "cwd");
    // pwd ends its output with a newline, which is removed.
    if (!call.cwd.empty() && call.cwd.back() == '\n') call.cwd.pop_back();
    call.input = read_text(f / "stdin");
    calls.push_back(std::move(call));
  }
  return calls;
}

void add_fake_secret_tool(FakeTools& tools) {
  // lookup fails with status 1 when no secret is stored, and an unknown command exits with status
  // 2.
  tools.add("secret-tool", R"(case "$1" in
  lookup) [ -f "$FAKE_STATE/secret" ] || exit 1; cat "$FAKE_STATE/secret" ;;
  store)
    if [ -f "$FAKE_STATE/store-error" ]; then cat "$FAKE_STATE/store-error" >&2; exit 1; fi
    cp "$FAKE_STDIN" "$FAKE_STATE/secret" ;;
  clear) rm -f "$FAKE_STATE/secret" ;;
  *) exit 2 ;;
esac)");
}

}  // namespace testkit
