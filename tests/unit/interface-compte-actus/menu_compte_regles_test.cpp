// The account menu's rules: the avatar's letters.
#include <gtest/gtest.h>

#include "interface/menu_compte_regles.hpp"

using namespace interface;
using namespace interface::panels;

TEST(Avatar, FirstCharacterInFullUpperCase) {
  struct Case {
    const char* player_name;
    const char* initial;
  } cases[] = {
      {"demo", "D"},
      {"Demo", "D"},
      {"ßeta", "SS"},
      {"éloïse", "É"},
      {"ÿves", "Ÿ"},
      {"ıvan", "I"},
      {"œil", "Œ"},
      {"łukasz", "Ł"},
      {"игрок-1", "И"},
      {"ёж", "Ё"},
      {"ωmega", "Ω"},
      {"ςigma", "Σ"},
      {"ΐota", "\u0399\u0308\u0301"},
      {"ﬁn", "FI"},
      {"ﬀ", "FF"},
      {"ŉ", "\u02BCN"},
      {"ǆ", "Ǆ"},
      {"ᾳ", "\u0391\u0399"},
      {"ᾀ", "\u1F08\u0399"},
      {"ա", "Ա"},
      {"և", "ԵՒ"},
      {"ａ", "Ａ"},
      {"9lives", "9"},
      {"_x", "_"},
      {"日本", "日"},
      {"", ""},
  };
  for (const auto& k : cases) EXPECT_EQ(avatar_initial(k.player_name), k.initial) << k.player_name;
  // Text that is not UTF-8 has no initial rather than a broken one.
  EXPECT_EQ(avatar_initial("\xFF" "abc"), "");
}
