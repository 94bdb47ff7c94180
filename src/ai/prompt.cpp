/*
 * Fills a template in one left-to-right scan, copying text up to each "{" and looking up the name
 * that runs to the next "}".
 */
#include "ai/prompt.hpp"

namespace vantorel::ai {

std::string fill_prompt(std::string_view tmpl, const PromptValues& values) {
  std::string out;
  out.reserve(tmpl.size());
  std::size_t pos = 0;
  while (pos < tmpl.size()) {
    const auto open = tmpl.find('{', pos);
    if (open == std::string_view::npos) break;
    out.append(tmpl.substr(pos, open - pos));
    pos = open + 1;
    const auto close = tmpl.find('}', pos);
    const auto name =
        close == std::string_view::npos ? std::string_view() : tmpl.substr(pos, close - pos);
    const std::string* value = nullptr;
    for (const auto& [key, v] : values)
      if (key == name) value = &v;
    // An unknown name keeps only its "{" and scanning resumes just after it, so in "{{title}" the
    // second brace still opens the placeholder.
    if (!value) {
      out.push_back('{');
      continue;
    }
    out.append(*value);
    pos = close + 1;
  }
  out.append(tmpl.substr(std::min(pos, tmpl.size())));
  return out;
}

}  // namespace vantorel::ai
