// The search folding, through ICU's normaliser and case mapping.
#include "core/text.hpp"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <stdexcept>

namespace vantorel::core {

namespace {

const icu::Normalizer2& nfkc() {
  UErrorCode status = U_ZERO_ERROR;
  const auto* n = icu::Normalizer2::getNFKCInstance(status);
  if (U_FAILURE(status)) throw std::runtime_error("ICU has no NFKC data");
  return *n;
}

// Katakana to hiragana, and the two marks that input methods type for "~" and "-".
char16_t japanese_fold(char16_t c) {
  if (c >= 0x30A1 && c <= 0x30F6) return static_cast<char16_t>(c - 0x60);
  if (c == 0x301C) return u'~';
  if (c == 0x2212) return u'-';
  return c;
}

}  // namespace

std::string search_fold(std::string_view s) {
  static const icu::Normalizer2& normaliser = nfkc();
  const auto text =
      icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
  UErrorCode status = U_ZERO_ERROR;
  auto folded = normaliser.normalize(text, status);
  if (U_FAILURE(status)) throw std::runtime_error("ICU could not normalise a text");
  // The root locale's rules, as JavaScript's toLowerCase uses (no Turkish dotless i).
  folded.toLower(icu::Locale::getRoot());
  for (int32_t i = 0; i < folded.length(); ++i) {
    const char16_t c = folded.charAt(i);
    if (const char16_t f = japanese_fold(c); f != c) folded.setCharAt(i, f);
  }
  std::string out;
  folded.toUTF8String(out);
  return out;
}

}  // namespace vantorel::core
