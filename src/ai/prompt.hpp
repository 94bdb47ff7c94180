#pragma once
// Filling prompt templates. Pure functions.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantorel::ai {

using PromptValues = std::vector<std::pair<std::string_view, std::string>>;

// Replaces every `{name}` of the template whose name is given with its value, unchanged, in
// one pass over the template: braces inside values are never placeholders, and what has been
// inserted is never scanned again. Braces that name no given value stay as they are.
std::string fill_prompt(std::string_view tmpl, const PromptValues& values);

}  // namespace vantorel::ai
