/*
 * Answers the command line before a program starts: one argument of --version or --help is
 * answered on out with status 0. Anything else is refused on err with the usage and status 2.
 */
#include "core/program.hpp"

#include <string_view>

namespace vantorel::core {

// Given to this file alone by the build, so that a new version rebuilds nothing else.
std::string_view version() {
  return VANTOREL_VERSION;
}

std::optional<int> answer_command_line(std::span<char* const> args, std::string_view program,
                                       std::string_view about, std::ostream& out,
                                       std::ostream& err) {
  if (args.empty()) return std::nullopt;
  const auto usage = [&](std::ostream& to) {
    to << "Usage: " << program << " [--version | --help]\n"
       << about << "\nSee " << program << "(1).\n";
  };
  const std::string_view first = args.front();
  if (args.size() == 1 && first == "--version") {
    out << program << ' ' << version() << '\n';
    return 0;
  }
  if (args.size() == 1 && first == "--help") {
    usage(out);
    return 0;
  }
  // Two arguments such as "--help --version" also end here, since each answer needs exactly one
  // argument.
  err << program << ": unknown arguments:";
  for (const char* a : args) err << ' ' << a;
  err << '\n';
  usage(err);
  return 2;
}

}  // namespace vantorel::core
