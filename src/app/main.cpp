#include "app/launcher.hpp"
#include "app/window.hpp"
#include "core/program.hpp"
#include "platform/environment.hpp"
#include "platform/executable.hpp"
#include "platform/memory.hpp"
#include "platform/paths.hpp"
#include "platform/signals.hpp"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <thread>

int main(int argc, char** argv) {
  using namespace vantorel;
  const auto about = "Opens the Vantorel window on your memo maps.";
  if (const auto answered = core::answer_command_line({argv + 1, argv + argc}, "vantorel", about,
                                                      std::cout, std::cerr))
    return *answered;
  platform::share_allocator_pools();
  platform::ignore_broken_pipes();
  int status = 0;
  try {
    // Ctrl+C and SIGTERM are heard from the start; the window (or the terminal form) takes a
    // stop that came before it.
    platform::stop_signal_fd();
    const auto env = platform::Environment::current();
    app::LauncherSeams seams{
        .open_window = app::open_window,
        .probe = app::probe_personal_server,
        .run = platform::run_process,
        .sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); },
    };
    app::launch(platform::program_folder(), platform::data_home(platform::this_os(), env), seams);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Vantorel: cannot start: %s\n", e.what());
    status = 1;
  }
  // Request threads still running are cut off, not waited for.
  std::fflush(nullptr);
  std::_Exit(status);
}
