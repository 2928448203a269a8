// Texts from outside, bounded before they are kept or drawn.
#include <gtest/gtest.h>

#include "commun/utf8.hpp"
#include "interface/textes_exterieurs.hpp"
#include "maintenance/maintenance.hpp"

using namespace interface;
using namespace interface::panels;

// Each case checks the exact text and that the result counts at most limit characters plus the one
// ellipsis added after a cut; the "short" case shows spaces at both ends are trimmed.
TEST(OutsideTexts, BoundedBeforeTheyAreStoredOrDrawn) {
  const std::string huge(10 * 1024 * 1024, 'e');
  std::string spaced;
  // A hundred words "mot0 " to "mot99 ", so a 30-character limit falls mid-text and the word rule
  // must give the same cut as maintenance::shorten_text.
  for (int i = 0; i < 100; ++i) spaced += "mot" + std::to_string(i) + " ";
  struct Case {
    const char* what;
    std::string text;
    std::size_t limit;
    std::string expected;
  } cases[] = {
      {"short", "  Mot de passe incorrect. ", 300, "Mot de passe incorrect."},
      {"exactly the limit", std::string(20, 'a'), 20, std::string(20, 'a')},
      {"one past the limit", std::string(21, 'a'), 20, std::string(20, 'a') + "\u2026"},
      // The same as the status message's rule: cut at the last space after half.
      {"words", spaced, 30, maintenance::shorten_text(spaced, 30)},
      {"ten mebibytes", huge, 300, std::string(300, 'e') + "\u2026"},
      {"ten mebibytes of accents", [] {
         std::string t;
         // Two-byte characters: the limit counts characters, not bytes, so 20 é (40 bytes) are
         // kept.
         for (int i = 0; i < 2 * 1024 * 1024; ++i) t += "é";
         return t;
       }(), 20, [] {
         std::string t;
         for (int i = 0; i < 20; ++i) t += "é";
         return t + "\u2026";
       }()},
      {"a word, then megabytes of spaces", "erreur" + std::string(10 * 1024 * 1024, ' ') + "fin", 300,
       "erreur\u2026"},
      {"invalid bytes", "\xFF\xFE" + std::string(30, 'b'), 10, "\uFFFD\uFFFD" + std::string(8, 'b') + "\u2026"},
  };
  for (const auto& k : cases) {
    // In the invalid-bytes case each bad byte becomes one U+FFFD that counts toward the 10, so 2 +
    // 8 letters are kept.
    EXPECT_EQ(panels::bounded_text(k.text, k.limit), k.expected) << k.what;
    EXPECT_LE(commun::count_characters(panels::bounded_text(k.text, k.limit)), k.limit + 1) << k.what;
  }
}
