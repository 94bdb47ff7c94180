#include "ai/find.hpp"

#include "core/text.hpp"

#include <algorithm>
#include <functional>

namespace vantorel::ai {

namespace {

// Boyer-Moore keeps a pathological answer (a long needle over a repetitive text) from costing
// the product of the two lengths.
std::optional<std::size_t> search_bytes(std::string_view hay, std::string_view needle,
                                        std::size_t from) {
  if (from > hay.size() || needle.size() > hay.size() - from) return std::nullopt;
  const auto it = std::search(hay.begin() + static_cast<std::ptrdiff_t>(from), hay.end(),
                              std::boyer_moore_searcher(needle.begin(), needle.end()));
  if (it == hay.end()) return std::nullopt;
  return static_cast<std::size_t>(it - hay.begin());
}

// The text without white space. When `origin` is given it gets, for every byte kept, the byte
// offset it came from.
std::string squeeze(std::string_view s, std::vector<std::size_t>* origin) {
  std::string out;
  out.reserve(s.size());
  std::size_t pos = 0;
  while (pos < s.size()) {
    const std::size_t begin = pos;
    if (core::is_space(core::next_code_point(s, pos))) continue;
    for (std::size_t i = begin; i < pos; ++i) {
      out.push_back(s[i]);
      if (origin) origin->push_back(i);
    }
  }
  return out;
}

}  // namespace

std::optional<std::size_t> Finder::find(std::string_view needle, std::size_t from) {
  if (needle.empty()) return std::nullopt;
  if (auto exact = search_bytes(text_, needle, from)) return exact;
  return find_tolerant(needle, from);
}

// A match of "c1 \s* c2 \s* ... ck" (each ci not white space) starting at a character is exactly
// an occurrence of "c1c2...ck" in the text with its white space taken out, starting at that same
// character; so the tolerant search is a plain search over the squeezed text.
std::optional<std::size_t> Finder::find_tolerant(std::string_view needle, std::size_t from) {
  const std::string bare = squeeze(needle, nullptr);
  if (bare.empty()) return std::nullopt;
  if (!squeezed_made_) {
    squeezed_ = squeeze(text_, &origin_);
    squeezed_made_ = true;
  }
  const auto first = std::lower_bound(origin_.begin(), origin_.end(), from) - origin_.begin();
  const auto hit = search_bytes(squeezed_, bare, static_cast<std::size_t>(first));
  if (!hit) return std::nullopt;
  return origin_[*hit];
}

std::int64_t _find(std::string_view text, std::string_view needle, std::size_t start) {
  Finder finder(text);
  const auto hit = finder.find(needle, core::byte_offset(text, start));
  if (!hit) return -1;
  return static_cast<std::int64_t>(core::code_point_count(text.substr(0, *hit)));
}

}  // namespace vantorel::ai
