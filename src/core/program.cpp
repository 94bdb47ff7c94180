#include "core/program.hpp"

#include <string_view>

namespace vantorel::core {

// Given to this file alone by the build, so that a new version rebuilds nothing else.
std::string_view version() { return VANTOREL_VERSION; }

std::optional<int> answer_command_line(std::span<char* const> args, std::string_view program,
                                       std::string_view usage, std::ostream& out, std::ostream& err) {
  if (args.empty()) return std::nullopt;
  const std::string_view first = args.front();
  if (args.size() == 1 && first == "--version") {
    out << program << ' ' << version() << '\n';
    return 0;
  }
  if (args.size() == 1 && first == "--help") {
    out << usage;
    return 0;
  }
  err << program << ": unknown arguments:";
  for (const char* a : args) err << ' ' << a;
  err << '\n' << usage;
  return 2;
}

}  // namespace vantorel::core
