#pragma once
// Finding text that the model copied out of a longer text (the opening words of an utterance or
// of a memo part). Copies often differ from the original in white space only: a space added or
// dropped, a line break from the page, an ideographic space. Pure functions; a Finder is used by
// one thread at a time.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel::ai {

// Searches one text repeatedly, each time from a later position. Holds a view of the text, which
// must outlive it. The white-space-free copy of the text behind the tolerant search is made only
// when an exact search first misses, and then serves every later search.
class Finder {
 public:
  explicit Finder(std::string_view text) : text_(text) {}

  // Byte offset of the first occurrence of `needle` that begins at or after byte `from` (a code
  // point boundary of the text): the exact occurrence when there is one, else the first place
  // where the needle's characters other than white space follow each other with only white
  // space between them. Nothing for an empty needle, or one of only white space that does not
  // occur exactly.
  std::optional<std::size_t> find(std::string_view needle, std::size_t from);

 private:
  std::optional<std::size_t> find_tolerant(std::string_view needle, std::size_t from);

  std::string_view text_;
  bool squeezed_made_ = false;
  std::string squeezed_;             // the text without its white space
  std::vector<std::size_t> origin_;  // byte offset in the text of each byte of squeezed_
};

// `_find`: position (code points) of the first occurrence of `needle` in `text` at or after code
// point `start`, found as Finder::find finds it; -1 when not found.
std::int64_t _find(std::string_view text, std::string_view needle, std::size_t start);

}  // namespace vantorel::ai
