#pragma once
// HTML character references, decoded the way a browser decodes them in text. Pure functions
// over UTF-8; thread-safe.

#include <span>
#include <string>
#include <string_view>

namespace vantorel::export_ {

// One named character reference: its name after "&" (with ";" where the name has one; the
// legacy names appear a second time without it) and the text it stands for.
struct NamedReference {
  std::string_view name;
  std::string_view text;
};

// Every named reference, sorted by name in byte order (generated file html_entities.cpp).
std::span<const NamedReference> named_references();

// `s` with its character references replaced: named ones by the longest name of the table that
// follows "&" (so "&ampx" is "&x" and "&notit;" is "¬it;"), decimal and hexadecimal ones by
// their character, with zero, surrogates and values past U+10FFFF giving U+FFFD and 0x80-0x9F
// read as windows-1252. Text that is no reference stays as it is.
std::string decode_html_references(std::string_view s);

}  // namespace vantorel::export_
