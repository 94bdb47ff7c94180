/*
 * Tests the text search that locates the model's quotations in a source text. _find returns a
 * code-point position or -1: it first tries an exact match from the start position, then one that
 * ignores only differences in white space. Finder returns byte offsets into the same text and is
 * searched repeatedly from later offsets.
 */
#include "ai/find.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vantorel::ai {
namespace {

TEST(Find, ExactThenWhiteSpaceTolerant) {
  struct Case {
    const char* name;
    std::string text, needle;
    std::size_t start;
    std::int64_t expected;
  };
  // "答え" starts after 質,問,で,す,。 so its position is 5, counted in characters rather than the 15
  // bytes before it.
  const Case cases[] = {
      {"exact", "質問です。答えです。", "答え", 0, 5},
      {"positions count code points", "日本語のテキスト", "テキスト", 0, 4},
      {"from the start position", "abcabc", "abc", 1, 3},
      {"at the start position", "abcabc", "abc", 3, 3},
      {"start past the end", "abc", "c", 9, -1},
      {"empty needle", "abc", "", 0, -1},
      {"only spaces, found exactly", "a  b", "  ", 0, 1},
      {"only spaces, not found exactly", "a b", "   ", 0, -1},
      {"space added by the model", "これで合っていますか", "これで 合って", 0, 0},
      {"space dropped by the model", "Hello world", "Helloworld", 0, 0},
      {"line break in the page copy", "前置き\n地天泰と\r\n天地否", "地天泰と天地否", 0, 4},
      {"ideographic space in the text", "あ　い", "あい", 0, 0},
      {"ideographic space in the needle", "あ いう", "あ　い", 0, 0},
      {"white space at the needle's ends", "xab", " ab\n", 0, 1},
      {"tolerant search from the start position", "a b a b", "ab", 1, 4},
      {"tolerant match begins at a character", "x  a b", " ab", 0, 3},
      {"an exact occurrence wins over an earlier tolerant one", "a b ab", "ab", 0, 4},
      {"one different character", "地天泰と天地否", "地天泰と天地杏", 0, -1},
      {"no case folding", "ABC", "abc", 0, -1},
      {"no width folding", "ＡＢ", "AB", 0, -1},
      {"only white space may differ", "a-b", "a b", 0, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(_find(c.text, c.needle, c.start), c.expected);
  }
}

TEST(Finder, RepeatedSearchesFromLaterByteOffsets) {
  // Byte layout: 一 at 0, space 3, 二 4, newline 7, 三 8, 。 11, then 一二三 from 14; a following search
  // from 3 therefore skips the tolerant match at 0 and lands on 14.
  const std::string text = "一 二\n三。一二三";
  Finder finder(text);
  const auto tolerant = finder.find("一二 三", 0);
  ASSERT_TRUE(tolerant);
  EXPECT_EQ(*tolerant, 0u);
  const auto next = finder.find("一二 三", 3);
  ASSERT_TRUE(next);
  EXPECT_EQ(text.substr(*next), "一二三");
  // The exact needle finds the same offset 14, since the first three characters hold no contiguous
  // 一二三.
  EXPECT_EQ(finder.find("一二三", 0), next);
  // Starting at 17, one character past 14, leaves no occurrence.
  EXPECT_FALSE(finder.find("一二三", *next + 3));
}

}  // namespace
}  // namespace vantorel::ai
