#pragma once
// Runs child processes: an argument list (no shell), standard input from bytes or the null
// device, standard output and error captured together (or apart, on request), a working folder
// and a time limit.
// Stateless; safe to call from any thread, each call waits for its own child.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vantorel::platform {

// Whether standard error goes into `output` with standard output or into `error_output`, or
// both go to the null device (for desktop tools that leave a background child holding them
// open, such as clipboard owners: the run then ends when the started process itself exits).
enum class Streams { merged, separate, discarded };

struct ProcessSpec {
  std::vector<std::string> argv;         // argv[0] is looked up on PATH
  std::optional<std::string> input;      // standard input; nothing means the null device
  std::filesystem::path working_folder;  // empty: this process's folder
  std::chrono::milliseconds time_limit{10000};
  std::size_t max_output = 64u << 20;  // bytes kept per stream; the rest is read and dropped
  Streams streams = Streams::merged;
};

struct ProcessResult {
  enum class Outcome { exited, timed_out, not_started };
  Outcome outcome = Outcome::not_started;
  int exit_code = -1;  // meaningful when exited; a signal gives 128 + its number
  std::string output;  // standard output, with standard error in the order written when merged
  std::string error_output;  // standard error when the streams are separate
  std::string error;         // why it did not start
};

// Starts the child, feeds its input, collects its output until it exits or the time limit
// passes (then it is killed and reaped).
ProcessResult run_process(const ProcessSpec& spec);

// The process runner as a replaceable seam (tests put a recorder here).
using ProcessRunner = std::function<ProcessResult(const ProcessSpec&)>;

// Whether this process runs as the system's administrator (root).
bool running_as_administrator();

// The user id this process runs as (0 where the system has none).
unsigned user_id();

}  // namespace vantorel::platform
