/*
 * Checks how the launch language is chosen: decide_language weighs a configured code against
 * whether the display language is French, and decide_language_at_start finds the display language
 * in the locale variables and leaves the chosen language as the current one.
 */
#include <gtest/gtest.h>

#include "commun/dossier_temporaire.hpp"
#include "interface/langue_choix.hpp"

using commun::Langue;
using interface::decide_language;

// A configured code counts when the part before any '-', '_' or '.' is fr or en, in any case;
// anything else, an empty code or none falls back to the display flag, so "de" with a French
// display gives fr and "french" without one gives en.
TEST(LanguageAtStart, ConfiguredCodeThenDisplayLanguage) {
  struct Case {
    std::optional<std::string> configured;
    bool french_display;
    Langue expected;
  } cases[] = {
      {"fr", false, Langue::fr},      {"FR", false, Langue::fr},     {"fr-CA", false, Langue::fr},
      {"Fr-be", false, Langue::fr},   {"en_GB", true, Langue::en},   {"EN.utf8", true, Langue::en},
      {"de", true, Langue::fr},       {"de", false, Langue::en},     {"", true, Langue::fr},
      {std::nullopt, false, Langue::en}, {"french", false, Langue::en},
  };
  for (const auto& c : cases)
    EXPECT_EQ(decide_language(c.configured, c.french_display), c.expected) << c.configured.value_or("(absent)");
}

// An empty LC_ALL is passed over, so LC_MESSAGES is read before LANG and gives French; LC_ALL set
// to C then wins and is not French, while a configured code still overrides the locale.
TEST(LanguageAtStart, DisplayLanguageFromTheLocaleVariables) {
  vmr_tests::ScopedEnv all("LC_ALL", ""), messages("LC_MESSAGES", "fr_BE.UTF-8"), lang("LANG", "en_US.UTF-8");
  EXPECT_EQ(interface::decide_language_at_start(std::nullopt), Langue::fr);
  EXPECT_EQ(commun::current_language(), Langue::fr);
  vmr_tests::ScopedEnv all2("LC_ALL", "C");
  EXPECT_EQ(interface::decide_language_at_start(std::nullopt), Langue::en);
  EXPECT_EQ(interface::decide_language_at_start("fr"), Langue::fr);
}
