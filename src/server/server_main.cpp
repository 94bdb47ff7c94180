#include "core/program.hpp"
#include "platform/memory.hpp"
#include "server/standalone.hpp"

#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace {

constexpr std::string_view USAGE =
    "Usage: vantorel-server [--version | --help]\n"
    "Serves Vantorel's page and API on http://localhost:8765/ for the data home named by\n"
    "KESTREN_DATA, until Ctrl+C. See vantorel-server(1).\n";

}  // namespace

int main(int argc, char** argv) {
  if (const auto answered = vantorel::core::answer_command_line(
          {argv + 1, argv + argc}, "vantorel-server", USAGE, std::cout, std::cerr))
    return *answered;
  vantorel::platform::share_allocator_pools();
  const int status = vantorel::server::run_standalone();
  // Request threads still running are cut off, not waited for.
  std::fflush(nullptr);
  std::_Exit(status);
}
