/*
 * Renders a node's posts as numbered "[n] who: body" lines for prompts, with who and body chosen
 * by the two helpers; posts_text counts code points as it appends so it can stop once the limit is
 * reached, then cuts the whole to the limit.
 */
#include "ai/posts_text.hpp"

#include "core/fields.hpp"
#include "core/text.hpp"

namespace vantorel::ai {

namespace fields = core::fields;

namespace {

std::string who(const json::object& post) {
  const auto* by = post.if_contains("by");
  if (!by) return "相手";
  if (by->is_string() && by->get_string() == "me") return "自分";
  return core::text_form(*by);
}

std::string body(const json::object& post) {
  auto text = fields::text(post, "text");
  if (!text.empty()) return text;
  const auto* img = post.if_contains("img");
  return img && core::is_true(*img) ? "[画像]" : "";
}

}  // namespace

std::string posts_text(const json::object& node, std::size_t limit) {
  static const json::object no_fields;
  std::string out;
  std::size_t length = 0;  // code points in `out`
  std::size_t number = 0;
  for (const auto& entry : fields::posts(node)) {
    // Nothing past the cut can reach the result.
    if (length >= limit) break;
    // A non-object entry still takes a number and shows as "相手" with an empty body.
    const auto& post = entry.is_object() ? entry.get_object() : no_fields;
    ++number;
    std::string line =
        (number == 1 ? "[" : "\n[") + std::to_string(number) + "] " + who(post) + ": " + body(post);
    length += core::code_point_count(line);
    out += line;
  }
  return fields::cut(out, limit);
}

}  // namespace vantorel::ai
