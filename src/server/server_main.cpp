/*
 * Runs the stand-alone server, unless the command line is answered first, in which case that
 * answer's status is returned without serving.
 */
#include "core/program.hpp"
#include "platform/memory.hpp"
#include "server/standalone.hpp"

#include <cstdio>
#include <cstdlib>
#include <iostream>

int main(int argc, char** argv) {
  const auto about = "Serves Vantorel's page and API on http://localhost:8765/ until Ctrl+C.";
  if (const auto answered = vantorel::core::answer_command_line(
          {argv + 1, argv + argc}, "vantorel-server", about, std::cout, std::cerr))
    return *answered;
  vantorel::platform::share_allocator_pools();
  const int status = vantorel::server::run_standalone();
  // Request threads still running are cut off, not waited for.
  std::fflush(nullptr);
  // _Exit runs no destructors or atexit handlers, hence the flush of every stream just before it.
  std::_Exit(status);
}
