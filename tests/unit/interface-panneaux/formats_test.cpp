// The formats of sizes, progress, numbers, durations and check ages.
#include <gtest/gtest.h>

#include "commun/dossier_temporaire.hpp"
#include "commun/utf8.hpp"
#include "interface/barre_action_regles.hpp"
#include "interface/bloc_statut_regles.hpp"
#include "interface/carte_jeu_regles.hpp"
#include "interface/formats.hpp"
#include "interface/launcher.hpp"
#include "maintenance/maintenance.hpp"
#include "regles_aides.hpp"

using namespace interface;
using commun::Langue;
namespace c = theme::colours;
using namespace rules_test;

// Sizes switch from MB to GB at 1000 MiB. 1000 MiB / 1024 = 0.98 shows as "1,0 Go" and 1536 / 1024
// = 1.5. Below that, MB values are rounded up: 1 byte gives "1 Mo" and 999 MiB + 1 byte gives
// "1000 Mo". A decimal comma is used in French and a point in English.
TEST(Formats, SizesProgressNumbersAndDurations) {
  struct Size {
    std::uint64_t bytes;
    const char* fr;
    const char* en;
  } sizes[] = {
      {524288000, "500 Mo", "500 MB"},        {1048576000, "1,0 Go", "1.0 GB"},
      {1536 * mib, "1,5 Go", "1.5 GB"},       {999 * mib + 1, "1000 Mo", "1000 MB"},
      {0, "0 Mo", "0 MB"},                    {1, "1 Mo", "1 MB"},
  };
  for (const auto& k : sizes) {
    EXPECT_EQ(byte_size(k.bytes, Langue::fr), k.fr) << k.bytes;
    EXPECT_EQ(byte_size(k.bytes, Langue::en), k.en) << k.bytes;
  }
  struct Number {
    std::uint64_t bytes;
    const char* fr;
    const char* en;
  } numbers[] = {
      {250 * mib, "250", "250"},
      {1536 * mib, "1536", "1536"},
      {static_cast<std::uint64_t>(45.3 * mib), "45,3", "45.3"},
      {0, "0,0", "0.0"},
      {100 * mib, "100", "100"},
      {static_cast<std::uint64_t>(99.96 * mib), "100", "100"},  // rounds up past the threshold
      {static_cast<std::uint64_t>(99.94 * mib), "99,9", "99.9"},
  };
  // Figures below 100 MiB keep one decimal, and figures of 100 and above are whole numbers.
  // Rounding happens first: 99.96 becomes 100.0 and is then shown as "100", while 99.94 stays
  // "99,9".
  for (const auto& k : numbers) {
    EXPECT_EQ(progress_number(k.bytes, Langue::fr), k.fr) << k.bytes;
    EXPECT_EQ(progress_number(k.bytes, Langue::en), k.en) << k.bytes;
  }
  struct Duration {
    std::uint64_t seconds;
    const char* text;
  } durations[] = {{0, "0 s"},          {59, "59 s"},          {60, "1 min 00 s"}, {65, "1 min 05 s"},
                   {3599, "59 min 59 s"}, {3600, "1 h 00"},    {3725, "1 h 02"},    {7500, "2 h 05"},
                   {360000, "100 h 00"}};
  // Under a minute shows seconds. Under an hour shows minutes and two-digit seconds. From an hour
  // on, it shows hours and two-digit minutes, and seconds are dropped: 3725 = 1 h 2 min 5 s gives
  // "1 h 02".
  for (const auto& k : durations) EXPECT_EQ(duration(k.seconds), k.text) << k.seconds;
}

// An unknown age or one under 60 s reads "just now". Minutes are truncated (119 s gives "1 min"),
// and hours use the duration's "H h MM" form.
TEST(Formats, CheckAge) {
  struct Case {
    std::optional<std::uint64_t> seconds;
    const char* fr;
    const char* en;
  } cases[] = {
      {std::nullopt, "dernière vérification à l'instant", "last checked just now"},
      {59, "dernière vérification à l'instant", "last checked just now"},
      {60, "dernière vérification il y a 1 min", "last checked 1 min ago"},
      {119, "dernière vérification il y a 1 min", "last checked 1 min ago"},
      {3725, "dernière vérification il y a 1 h 02", "last checked 1 h 02 ago"},
      {7500, "dernière vérification il y a 2 h 05", "last checked 2 h 05 ago"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.fr);
    EXPECT_EQ(check_age(k.seconds, Langue::fr), k.fr);
    EXPECT_EQ(check_age(k.seconds, Langue::en), k.en);
  }
}
