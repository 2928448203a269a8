/*
 * Unit tests for parse_utc_timestamp and session_is_current. The table fixes the accepted shape:
 * date and time separated by T, t or a space, an optional fraction of at least one digit, and a
 * trailing Z, z or +00:00. Anything else, including other offsets and extra bytes, yields no
 * value. session_is_current takes a clock lambda, so the expiry boundary is tested without the
 * system time.
 */
#include <gtest/gtest.h>

#include "compte/session.hpp"

using compte::parse_utc_timestamp;

// A day past the month's end but within 31 rolls over (31 February 2024 lands on 2 March) and
// second 60 is accepted. Month 0 or 13, day 0 or 32, hour 24, minute 60, second 61 and non-digit
// fields are rejected. Times before 1970 give negative seconds.
TEST(UtcTimestamp, Table) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> seconds;
  } cases[] = {
      {"1970-01-01T00:00:00Z", 0},
      {"2030-01-01T00:00:00Z", 1893456000},
      {"2030-01-01 00:00:00.123z", 1893456000},
      {"2030-01-01t00:00:00+00:00", 1893456000},
      {"2030-01-01T00:00:00.000000001Z", 1893456000},
      {"2024-02-29T12:34:56Z", 1709210096},
      {"2024-02-31T00:00:00Z", 1709337600},  // runs on into March 2nd
      {"2016-12-31T23:59:60Z", 1483228800},  // a leap second is allowed
      {"1969-12-31T23:59:59Z", -1},
      {"2030-01-01T00:00:00+01:00", std::nullopt},  // only UTC
      {"2030-01-01T00:00:00.Z", std::nullopt},      // a dot needs a digit
      {"2030-01-01T00:00:00", std::nullopt},        // 19 bytes: too short
      {"2030-01-01T00:00:00ZZ", std::nullopt},
      {"2030-01-01T00:00:00Z ", std::nullopt},
      {"2030-01-01X00:00:00Z", std::nullopt},
      {"2030/01/01T00:00:00Z", std::nullopt},
      {"2030-13-01T00:00:00Z", std::nullopt},
      {"2030-00-01T00:00:00Z", std::nullopt},
      {"2030-01-00T00:00:00Z", std::nullopt},
      {"2030-01-32T00:00:00Z", std::nullopt},
      {"2030-01-01T24:00:00Z", std::nullopt},
      {"2030-01-01T00:60:00Z", std::nullopt},
      {"2030-01-01T00:00:61Z", std::nullopt},
      {"2030-01-01T0a:00:00Z", std::nullopt},
      {"+030-01-01T00:00:00Z", std::nullopt},
      {"2030-01-01T00:00:00-00:00", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_utc_timestamp(c.text), c.seconds) << c.text;
}

TEST(UtcTimestamp, SessionIsCurrentOnlyBeforeItsExpiry) {
  const std::int64_t expiry = 1893456000;
  compte::Session session{"demo", "jeton", "2030-01-01T00:00:00Z"};
  EXPECT_TRUE(compte::session_is_current(session, [&] { return expiry - 1; }));
  // Equality with the expiry already counts as expired.
  EXPECT_FALSE(compte::session_is_current(session, [&] { return expiry; }));
  EXPECT_FALSE(compte::session_is_current(session, [&] { return expiry + 1; }));
  // An expiration that does not parse makes the session not current whatever the clock returns.
  session.expiration = "bientôt";
  EXPECT_FALSE(compte::session_is_current(session, [] { return 0; }));
}
