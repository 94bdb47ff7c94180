#pragma once
// Shared by the tests of the organising features: a scripted stand-in for the gateway and the
// golden files of filled prompts.
//
// Golden files: tests/ai/testdata/<feature>/input.json (a small world and the request's
// fields) and expected.txt (the exact prompt, every byte). After a deliberate change to a
// template or to what fills it, regenerate with
//
//   VANTOREL_REGENERATE=1 ./bin/ai_test --gtest_filter='*Golden*'
//
// and read every changed expected.txt in `git diff` before committing it: the test then only
// proves that the code does what the new file says.

#include "ai/ask.hpp"
#include "core/files.hpp"
#include "core/json.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantorel::ai::kit {

inline json::value J(std::string_view text) {
  return core::parse_json(text);
}
inline json::object O(std::string_view text) {
  return core::parse_json(text).as_object();
}
inline std::string compact(const json::value& v) {
  return core::write_compact_json(v);
}
// A feature's result as the page gets it: the object, or {"error": message, "code": name} for a
// declined one.
template <class T>
std::string compact(const core::Result<T>& r) {
  if (r) return compact(*r);
  EXPECT_EQ(r.error().kind, core::FailureKind::declined);
  return compact(core::as_json(r.error()));
}

inline std::string str(const json::value& v) {
  return std::string(v.as_string());
}

inline std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Answers every call with one scripted result and records the prompts and aliases.
struct ScriptedAsk {
  AskResult result;
  std::vector<std::pair<std::string, std::optional<std::string>>> calls;

  static ScriptedAsk answering(std::string_view answer) { return {O(answer), {}}; }
  static ScriptedAsk failing(core::FailureCode code, std::string message) {
    return {core::declined(code, message), {}};
  }

  Ask ask() {
    return [this](const std::string& prompt, const std::optional<std::string>& alias) {
      calls.emplace_back(prompt, alias);
      return result;
    };
  }
};

inline std::filesystem::path golden_dir(std::string_view feature) {
  return std::filesystem::path(__FILE__).parent_path() / "testdata" / feature;
}

inline json::object golden_input(std::string_view feature) {
  return O(core::read_file(golden_dir(feature) / "input.json"));
}

// Compares with expected.txt, or rewrites it first under VANTOREL_REGENERATE=1.
inline void expect_golden(std::string_view feature, const std::string& prompt) {
  const auto file = golden_dir(feature) / "expected.txt";
  const char* regenerate = std::getenv("VANTOREL_REGENERATE");
  if (regenerate && std::string_view(regenerate) == "1") core::write_file_synced(file, prompt);
  EXPECT_EQ(prompt, core::read_file(file)) << "golden file " << file;
}

// The feature asked the model exactly once, with `alias`, and its prompt is the golden one.
inline void expect_one_golden_call(std::string_view feature, const ScriptedAsk& model,
                                   const std::optional<std::string>& alias) {
  ASSERT_EQ(model.calls.size(), 1u);
  EXPECT_EQ(model.calls[0].second, alias);
  expect_golden(feature, model.calls[0].first);
}

}  // namespace vantorel::ai::kit
