/*
 * Checks the UTF-8 text helpers: counting and cutting by code point, validation, the white-space
 * set, trimming, encoding and decoding single code points, and search folding.
 */
#include "core/text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantorel::core {
namespace {

TEST(Text, CodePointCountsAndCuts) {
  // The characters take 3, 3, 3, 4 and 1 bytes. So byte_offset(s, 3) is 9, and cut(s, 4) ends just
  // after the 4-byte character.
  const std::string s = "あいう𠮷x";  // 3-byte, 4-byte and ASCII characters
  EXPECT_EQ(code_point_count(s), 5u);
  EXPECT_EQ(cut(s, 0), "");
  EXPECT_EQ(cut(s, 2), "あい");
  EXPECT_EQ(cut(s, 4), "あいう𠮷");
  EXPECT_EQ(cut(s, 99), s);
  EXPECT_EQ(byte_offset(s, 3), 9u);
}

TEST(Text, Utf8Validation) {
  EXPECT_TRUE(is_valid_utf8("日本語 ok"));
  // On failure only the size is printed, since the bytes themselves are not valid text.
  for (const std::string bad :
       {"\xff", "\xc0\xaf", "\xe3\x81", "\xed\xa0\x80", "\xf4\x90\x80\x80", "a\x80"}) {
    EXPECT_FALSE(is_valid_utf8(bad)) << bad.size();
  }
}

TEST(Text, WhiteSpaceSet) {
  // The set covers tab through carriage return, the separators from 0x1C to 0x1F, space, 0x85, the
  // no-break spaces and the Unicode spaces. The next loop shows that neighbouring controls,
  // zero-width characters and 0x180E stay outside it.
  for (char32_t cp : {0x09, 0x0D, 0x1C, 0x1F, 0x20, 0x85, 0xA0, 0x1680, 0x2000, 0x200A, 0x2028,
                      0x2029, 0x202F, 0x205F, 0x3000}) {
    EXPECT_TRUE(is_space(cp)) << std::hex << static_cast<unsigned>(cp);
  }
  for (char32_t cp : {0x08, 0x0E, 0x1B, 0x21, 0x200B, 0xFEFF, 0x3001, 0x180E}) {
    EXPECT_FALSE(is_space(cp)) << std::hex << static_cast<unsigned>(cp);
  }
}

TEST(Text, TrimRemovesTheWholeSetAtBothEnds) {
  // Only the ends are trimmed; the ideographic space between the words stays.
  EXPECT_EQ(trim("\u3000 \n メモ\u3000です\u00a0\t"), "メモ\u3000です");
  EXPECT_EQ(trim("\u3000\u2028"), "");
  EXPECT_EQ(trim(""), "");
  EXPECT_EQ(trim("x"), "x");
}

TEST(Text, AppendUtf8_RoundTripsThroughNextCodePoint) {
  std::string s;
  for (char32_t cp : {U'a', U'é', U'あ', U'𠮷'}) append_utf8(s, cp);
  std::size_t pos = 0;
  std::u32string back;
  while (pos < s.size()) back.push_back(next_code_point(s, pos));
  EXPECT_EQ(back, U"aéあ𠮷");
}

// The same folding as the page's: what one finds, the other finds.
TEST(Text, SearchFold_MatchesThePagesFolding) {
  struct Case {
    std::string given, folded;
  };
  // Full-width letters and digits become ASCII and are lowercased, with ß kept as it is. Katakana,
  // half-width ones included, become hiragana. Squared and circled signs are expanded, and the
  // dash and tilde forms are unified. Kanji are unchanged, and a bad byte becomes U+FFFD.
  const std::vector<Case> cases = {
      {"ＡＢＣ１２３ Straße", "abc123 straße"},
      {"ｶﾀｶﾅとカタカナ", "かたかなとかたかな"},
      {"ヴ・ヵヶ", "ゔ・ゕゖ"},
      {"㌔と①", "きろと1"},
      {"〜−～－", "~-~-"},
      {"漢字 ひらがな", "漢字 ひらがな"},
      {std::string("a\xff"), "a\uFFFD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    EXPECT_EQ(search_fold(c.given), c.folded);
  }
}

}  // namespace
}  // namespace vantorel::core
