#include <gtest/gtest.h>

#include <glib.h>

#include "compte/caracteres.hpp"

// The built-in table against GLib's own Unicode data: every letter and number
// is accepted, and nothing is accepted beyond letters, numbers and the marks
// and symbols that Unicode counts as alphabetic.
TEST(AlphanumericTable, AgreesWithGlibUnicodeData) {
  int accepted_marks = 0;
  for (gunichar c = 0; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    GUnicodeType type = g_unichar_type(c);
    const bool letter_or_number =
        type == G_UNICODE_UPPERCASE_LETTER || type == G_UNICODE_LOWERCASE_LETTER ||
        type == G_UNICODE_TITLECASE_LETTER || type == G_UNICODE_MODIFIER_LETTER || type == G_UNICODE_OTHER_LETTER ||
        type == G_UNICODE_DECIMAL_NUMBER || type == G_UNICODE_LETTER_NUMBER || type == G_UNICODE_OTHER_NUMBER;
    const bool accepted = compte::is_alphanumeric(c);
    if (letter_or_number) {
      ASSERT_TRUE(accepted) << std::hex << c;
    } else if (accepted) {
      ASSERT_TRUE(type == G_UNICODE_NON_SPACING_MARK || type == G_UNICODE_SPACING_MARK ||
                  type == G_UNICODE_OTHER_SYMBOL)
          << std::hex << c;
      ++accepted_marks;
    }
  }
  EXPECT_GT(accepted_marks, 1000);  // Other_Alphabetic is in the table, not only the categories

  for (char32_t c : {U' ', U'-', U'_', U'.', U'!', U'\u0301', U'\u263A', U'\U0001F600', U'\u3000', U'\u00A0'}) {
    EXPECT_FALSE(compte::is_alphanumeric(c)) << std::hex << static_cast<unsigned>(c);
  }
  for (char32_t c : {U'0', U'Z', U'z', U'é', U'\u0345', U'\u093F', U'\u24B6', U'\u2460', U'\U00020000'}) {
    EXPECT_TRUE(compte::is_alphanumeric(c)) << std::hex << static_cast<unsigned>(c);
  }
}
