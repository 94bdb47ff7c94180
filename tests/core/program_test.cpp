/*
 * Checks answer_command_line, which takes the arguments after the program name plus a tool name
 * and a summary, and writes to the streams it is given. It returns nullopt when the program should
 * go on starting, or else the exit status.
 */
#include "core/program.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace vantorel::core {
namespace {

TEST(Program, AnswersTheCommandLineBeforeAStart) {
  struct Case {
    std::vector<std::string> args;
    std::optional<int> status;
    std::string out;
    std::string err;
  };
  const std::string usage = "Usage: tool [--version | --help]\nDoes things.\nSee tool(1).\n";
  // No arguments give nullopt and no output. --version and --help alone give 0 and write to out.
  // Anything else, the two flags together included, gives 2 with the arguments and the usage on
  // err.
  const std::vector<Case> cases = {
      {{}, std::nullopt, "", ""},
      {{"--version"}, 0, "tool " + std::string(version()) + "\n", ""},
      {{"--help"}, 0, usage, ""},
      {{"-v"}, 2, "", "tool: unknown arguments: -v\n" + usage},
      {{"--version", "--help"}, 2, "", "tool: unknown arguments: --version --help\n" + usage},
  };
  for (const auto& c : cases) {
    std::vector<char*> args;
    // The function takes char* like argv; the strings in c.args outlive the call, so the pointers
    // stay valid.
    for (const auto& a : c.args) args.push_back(const_cast<char*>(a.c_str()));
    std::ostringstream out, err;
    EXPECT_EQ(answer_command_line(args, "tool", "Does things.", out, err), c.status)
        << testing::PrintToString(c.args);
    EXPECT_EQ(out.str(), c.out);
    EXPECT_EQ(err.str(), c.err);
  }
}

}  // namespace
}  // namespace vantorel::core
