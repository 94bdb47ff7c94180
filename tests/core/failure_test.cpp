#include "core/failure.hpp"

#include "core/files.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace vantorel::core {
namespace {

namespace fs = std::filesystem;

// The names of every code, in the enum's order: the values from 0 up to the first without one.
std::vector<std::string> named_codes() {
  std::vector<std::string> names;
  for (int i = 0;; ++i) {
    const auto name = code_name(static_cast<FailureCode>(i));
    if (name.empty()) return names;
    names.emplace_back(name);
  }
}

// The codes the API description lists, in its order: the first cells of its table rows.
std::vector<std::string> documented_codes() {
  const auto api = fs::path(__FILE__).parent_path().parent_path().parent_path() / "docs" / "API.md";
  std::istringstream lines(read_file(api));
  const std::regex row(R"(^\| `([a-z_]+)` \|)");
  std::vector<std::string> codes;
  std::smatch m;
  for (std::string line; std::getline(lines, line);)
    if (std::regex_search(line, m, row)) codes.push_back(m[1]);
  return codes;
}

TEST(FailureCodes, TheApiDescriptionListsEveryCodeInTheSameOrder) {
  const auto codes = named_codes();
  EXPECT_GT(codes.size(), 20u);
  EXPECT_EQ(documented_codes(), codes);
}

}  // namespace
}  // namespace vantorel::core
