#pragma once
// What every program of Vantorel says about itself before it starts: its version (set once, in
// the project's CMakeLists.txt) and the answers to --version and --help.

#include <optional>
#include <ostream>
#include <span>
#include <string_view>

namespace vantorel::core {

// The version, as "<major>.<minor>.<patch>".
std::string_view version();

// Answers the command line of `program` before it starts: "--version" prints "<program>
// <version>", "--help" the usage ("Usage: <program> [--version | --help]", then `about` and
// where its manual page is), both on `out` with status 0; any other command line is refused on
// `err`, naming its arguments, with the usage and status 2. Returns nothing when there are no
// arguments and the program should start. `args` are the arguments after the program's name.
std::optional<int> answer_command_line(std::span<char* const> args, std::string_view program,
                                       std::string_view about, std::ostream& out,
                                       std::ostream& err);

}  // namespace vantorel::core
