/*
 * Checks UTF-8 validation against truncated, overlong, surrogate and above-range sequences,
 * trimming of Unicode white space such as no-break and em spaces, and counting in code points
 * versus UTF-16 units, where an emoji counts two.
 */
#include <gtest/gtest.h>

#include "commun/utf8.hpp"

TEST(Utf8, Validation) {
  EXPECT_TRUE(commun::is_valid_utf8("é€😀"));
  EXPECT_FALSE(commun::is_valid_utf8("\xc3"));
  EXPECT_FALSE(commun::is_valid_utf8("\xc0\xaf"));       // overlong
  EXPECT_FALSE(commun::is_valid_utf8("\xed\xa0\x80"));   // surrogate
  EXPECT_FALSE(commun::is_valid_utf8("\xf4\x90\x80\x80"));  // above U+10FFFF
}

TEST(Utf8, TrimUsesUnicodeWhiteSpace) {
  EXPECT_EQ(commun::trim("\u00a0\u2003 1.2.3\t\u202f"), "1.2.3");
  EXPECT_EQ(commun::trim("a b"), "a b");
  EXPECT_EQ(commun::trim("   "), "");
}

TEST(Utf8, Counting) {
  EXPECT_EQ(commun::count_characters("élan"), 4u);
  EXPECT_EQ(commun::utf16_length("a😀"), 3u);
}
