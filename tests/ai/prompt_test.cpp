#include "ai/prompt.hpp"

#include <gtest/gtest.h>

namespace vantorel::ai {
namespace {

// Values are inserted as plain text and never refilled, so braces inside a value stay literal.
TEST(FillPrompt, OnePassOverTheTemplateOnly) {
  const PromptValues values = {{"title", "題 {outline} です"}, {"outline", "- {title}"}};
  EXPECT_EQ(fill_prompt("T={title}\nO={outline}\nT again={title}", values),
            "T=題 {outline} です\nO=- {title}\nT again=題 {outline} です");
}

TEST(FillPrompt, UnknownAndUnclosedBracesStay) {
  EXPECT_EQ(fill_prompt(R"({"a": {x}} {unknown} {title)", {{"x", "1"}}),
            R"({"a": 1} {unknown} {title)");
  EXPECT_EQ(fill_prompt("", {}), "");
  // An empty name "{}" is not a placeholder and stays; {x} with an empty value disappears.
  EXPECT_EQ(fill_prompt("{}{x}", {{"x", ""}}), "{}");
}

}  // namespace
}  // namespace vantorel::ai
