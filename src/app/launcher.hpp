#pragma once
// The desktop program's start: mode choice, seeding the data home, the demo start with its own
// back end, and personal mode against the always-on server. Runs on the main thread; the seams
// let tests replace the window, the probe, the process runner and the pause.

#include "platform/process.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

namespace vantorel::app {

namespace fs = std::filesystem;

// A start that cannot proceed; its text is the one line shown to the user.
class LaunchError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The run-mode file `mode.json` of the program folder.
struct ModeFile {
  bool exists = false;
  std::string mode = "demo";  // "personal" (exactly) selects personal mode
  std::string agent;          // the service-manager label of the always-on server
  bool byok = false;          // true lets the back end use AI with the user's own key
};

// Reads `mode.json`; a missing file gives the defaults. Throws LaunchError when it cannot be
// read or is not a JSON object.
ModeFile read_mode_file(const fs::path& bundle);

// Seeds the data home from the program folder's `sample/` unless it holds `data.json` already.
// Throws LaunchError when `sample/data.json` is missing.
void first_run(const fs::path& bundle, const fs::path& data_home);

struct LauncherSeams {
  std::function<void(const std::string& url)> open_window;  // blocks until the window closes
  std::function<bool()> probe;                              // is the always-on server up?
  platform::ProcessRunner run = platform::run_process;
  std::function<void(std::chrono::milliseconds)> sleep;
};

// The address of the always-on server that personal mode opens.
inline constexpr const char* PERSONAL_URL = "http://localhost:8765/";

// Personal mode: probe, kick-start when down and an agent is named, up to 30 more probes
// 0.3 s apart, then the window on PERSONAL_URL whether or not the server answered.
void personal(const ModeFile& mode, LauncherSeams& seams);

// The demo start in its fixed order: seed, the data home's lock, back end (its settings given
// by value), start-up snapshot, port (the last start's when it is free), serving thread,
// window, stop. Returns when the window has been closed and serving has stopped. When another
// process holds the data home (a second start, or the stand-alone server on it), the window opens
// on that process's back end instead.
void demo(const fs::path& bundle, const fs::path& data_home, const ModeFile& mode,
          LauncherSeams& seams);

// The whole launcher: reads the mode and runs personal or demo mode. Throws LaunchError.
void launch(const fs::path& bundle, const fs::path& data_home, LauncherSeams& seams);

// The personal-mode probe: GET PERSONAL_URL + "api/caps" within one second; up on a 2xx answer.
bool probe_personal_server();

}  // namespace vantorel::app
