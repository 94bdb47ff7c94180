#pragma once
// Unicode text helpers over UTF-8 in std::string. Every length, position and cut counts code
// points, and no cut falls inside a UTF-8 sequence. All functions are pure and thread-safe.

#include <cstddef>
#include <string>
#include <string_view>

namespace vantorel::core {

// True when the bytes are well-formed UTF-8 (no overlongs, surrogates or values past U+10FFFF).
bool is_valid_utf8(std::string_view s);

// Number of code points in valid UTF-8 text.
std::size_t code_point_count(std::string_view s);

// The first n code points of s (all of s when it is shorter).
std::string_view cut(std::string_view s, std::size_t n);

// Byte offset of code point number `index` (s.size() when index is at or past the end).
std::size_t byte_offset(std::string_view s, std::size_t index);

// White space: U+0009-U+000D, U+001C-U+001F, U+0020, U+0085, U+00A0, U+1680, U+2000-U+200A,
// U+2028, U+2029, U+202F, U+205F and U+3000.
bool is_space(char32_t cp);

// s without white space at both ends.
std::string_view trim(std::string_view s);

// Decodes the code point starting at byte `pos` of valid UTF-8 text and advances `pos` past it.
char32_t next_code_point(std::string_view s, std::size_t& pos);

// Appends the UTF-8 form of a code point.
void append_utf8(std::string& out, char32_t cp);

// A text folded for Japanese substring search, as the page folds it: full-width and half-width
// forms alike (NFKC), lower case, katakana as hiragana, the wave dash as "~" and the minus sign
// as "-", so that the back end finds what the page would. Invalid UTF-8 reads as U+FFFD.
std::string search_fold(std::string_view s);

}  // namespace vantorel::core
