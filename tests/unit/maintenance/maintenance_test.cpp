/*
 * Tests the maintenance module against fixed inputs: the status-document reader, the ServerStatus
 * built from it, the time parser, text shortening, countdown banners, the local UTC offset,
 * end-time wording, digit grouping and StatusFollower's logging. Most tests are tables whose
 * failing case streams its own input, so a failure names the row. status_of chains
 * read_status_document and build_server_status at the constant instant t0, so received_at and
 * every countdown are measured from a known point. Offset tests either inject a ClockReading
 * provider or change TZ and call tzset so the C library reloads the zone.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "commun/dossier_temporaire.hpp"
#include "commun/utf8.hpp"
#include "maintenance/maintenance.hpp"
#include "plateforme/plateforme.hpp"

using namespace maintenance;
using std::chrono::seconds;

namespace {

// A steady_clock instant used as "now" when a status is received; because it is a constant, tests
// add elapsed durations to it and can predict the remaining countdown exactly.
const MonotonicTime t0 = std::chrono::steady_clock::time_point(std::chrono::hours(1000));

// Returns nullopt when the text is not a readable document, so callers check the result before
// dereferencing; otherwise the status is built as if received at t0.
std::optional<ServerStatus> status_of(std::string_view text) {
  auto doc = read_status_document(text);
  if (!doc) return std::nullopt;
  return build_server_status(*doc, t0);
}

// Concatenates piece the given number of times; zero or a negative count yields an empty string.
std::string repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

}  // namespace

// From the table: objects and most fields may be null, but enCours may not; unknown keys are
// ignored; secondesAvantDebut must be an integer and may be negative; membres and enLigne must be
// non-negative integers; a repeated key at any depth, trailing text, a non-object root or empty
// input makes the document unreadable.
TEST(StatusDocument, ReadableOrNot) {
  struct Case {
    const char* text;
    bool readable;
  } cases[] = {
      {"{}", true},
      {R"({"maintenance":null,"communaute":null,"autre":[1,2]})", true},
      {R"({"maintenance":{"message":null,"fin":null}})", true},
      {R"({"maintenance":{"secondesAvantDebut":-5}})", true},
      {R"({"maintenance":{"secondesAvantDebut":9223372036854775807}})", true},
      {R"({"communaute":{"lien":null,"membres":null,"enLigne":0}})", true},
      {R"({"maintenance":{"secondesAvantDebut":1.5}})", false},
      {R"({"maintenance":{"secondesAvantDebut":9223372036854775808}})", false},
      {R"({"maintenance":{"secondesAvantDebut":"60"}})", false},
      {R"({"maintenance":{"enCours":null}})", false},
      {R"({"maintenance":{"enCours":1}})", false},
      {R"({"maintenance":{"message":3}})", false},
      {R"({"maintenance":"oui"})", false},
      {R"({"communaute":{"membres":-1}})", false},
      {R"({"communaute":{"enLigne":2.5}})", false},
      {R"({"communaute":{"lien":1}})", false},
      {R"({"communaute":[]})", false},
      {R"({"maintenance":null,"maintenance":null})", false},
      {R"({"maintenance":{"enCours":true,"enCours":false}})", false},
      {R"({} x)", false},
      {"[]", false},
      {"", false},
  };
  // Only readability is checked here; the values of readable documents are checked by the tests
  // below.
  for (const auto& c : cases) EXPECT_EQ(read_status_document(c.text).has_value(), c.readable) << c.text;
}

TEST(StatusDocument, MaintenanceFields) {
  auto s = status_of(R"({"maintenance":{"enCours":false,"secondesAvantDebut":0}})");
  ASSERT_TRUE(s && s->maintenance);
  // The countdown is already at zero: in progress, although only announced.
  EXPECT_TRUE(maintenance_in_progress(*s->maintenance, t0));
  // The kind follows the enCours flag, not the clock, so it stays announced even though the
  // countdown has run out.
  EXPECT_EQ(maintenance_kind(*s), MaintenanceKind::announced);

  // A negative countdown is clamped to 0, an end with an offset is stored as the same instant in
  // UTC, and a message that is blank after trimming becomes nullopt.
  s = status_of(R"({"maintenance":{"secondesAvantDebut":-5,"fin":"2030-06-01T20:00:00+02:00","message":"  "}})");
  ASSERT_TRUE(s && s->maintenance);
  EXPECT_EQ(s->maintenance->seconds_before_start, 0);
  EXPECT_EQ(s->maintenance->end, parse_status_time("2030-06-01 18:00:00"));
  EXPECT_EQ(s->maintenance->message, std::nullopt);
  EXPECT_EQ(s->maintenance->received_at, t0);

  // An end without seconds is dropped rather than making the whole document unreadable; the
  // message is trimmed and the address in it is replaced by the placeholder.
  s = status_of(R"({"maintenance":{"enCours":true,"fin":"2030-06-01T18:00","message":" Voir 10.0.0.7 "}})");
  ASSERT_TRUE(s && s->maintenance);
  EXPECT_EQ(s->maintenance->end, std::nullopt);
  EXPECT_EQ(s->maintenance->message, "Voir [adresse]");
  EXPECT_EQ(maintenance_kind(*s), MaintenanceKind::in_progress);
}

TEST(StatusDocument, LongMessageShortened) {
  // Words of 9 letters and a space: the last space before character 300 is at index 299.
  std::string message = repeat("abcdefghi ", 40);
  // The message is pasted raw into the JSON, which works because it holds only letters and spaces.
  auto s = status_of(R"({"maintenance":{"message":")" + message + R"("}})");
  ASSERT_TRUE(s && s->maintenance && s->maintenance->message);
  // 40 words of 10 characters make 400; the cut at the space at index 299 keeps 29 whole words
  // plus one word without its space, 299 characters, and then the ellipsis is appended.
  EXPECT_EQ(*s->maintenance->message, repeat("abcdefghi ", 29) + "abcdefghi\u2026");
}

// A community survives only when its trimmed link is lowercase https to exactly the invitation
// host, followed by one code of 1 to 32 letters, digits, hyphens or underscores with no query or
// further path; a rejected link drops the community, never the status.
TEST(StatusDocument, CommunityKeptOnlyWithAnInvitationLink) {
  const std::string code32(32, 'a');
  struct Case {
    std::string lien;
    bool kept;
  } cases[] = {
      {"https://discord.gg/velmora", true},
      {"  https://discord.gg/Ab-c_9  ", true},
      {"https://discord.gg/" + code32, true},
      {"https://discord.gg/" + code32 + "b", false},
      {"http://discord.gg/velmora", false},
      {"HTTPS://discord.gg/velmora", false},
      {"https://discord.gg/", false},
      {"https://discord.gg/velmora?x=1", false},
      {"https://discord.gg/a/b", false},
      {"https://discord.gg.evil.example/velmora", false},
      {"https://discord.com/velmora", false},
  };
  for (const auto& c : cases) {
    // The link is pasted raw into the JSON, so no case may contain a quote or a backslash.
    auto s = status_of(R"({"communaute":{"lien":")" + c.lien + R"(","membres":1234,"enLigne":56}})");
    EXPECT_TRUE(s) << c.lien;
    if (!s) continue;
    EXPECT_EQ(s->community.has_value(), c.kept) << c.lien;
    if (s->community) {
      // The stored link is the trimmed text, not the raw one.
      EXPECT_EQ(s->community->link, commun::trim(c.lien));
      EXPECT_EQ(s->community->members, 1234u);
      EXPECT_EQ(s->community->online, 56u);
    }
  }
  // Counts alone do not keep a community: without a link it is dropped.
  auto s = status_of(R"({"communaute":{"membres":3}})");
  ASSERT_TRUE(s);
  EXPECT_FALSE(s->community);
}

// From the table: T, t or one space separate date and time; the zone is Z, z, ±HH, ±HHMM or
// ±HH:MM, and none means UTC; fractional seconds need at least one digit and are discarded; second
// 60 rolls over, so 23:59:60 is the next midnight. Worked example: 12:15 at -05:45 is 12:15 plus
// 5:45, which is 18:00 UTC.
TEST(StatusTime, Table) {
  const std::int64_t base = 1906502400;  // 2030-06-01 00:00:00 UTC
  struct Case {
    const char* text;
    std::optional<std::int64_t> expected;
  } cases[] = {
      {"2030-06-01T20:00:00+02:00", base + 18 * 3600},
      {"2030-06-01 18:00:00", base + 18 * 3600},
      {"  2030-06-01t18:00:00Z ", base + 18 * 3600},
      {"2030-06-01T18:00:00z", base + 18 * 3600},
      {"2030-06-01T18:00:00.123456Z", base + 18 * 3600},
      {"2030-06-01T18:00:00.5", base + 18 * 3600},
      {"2030-06-01T12:15:00-0545", base + 18 * 3600},
      {"2030-06-01T20:00:00+02", base + 18 * 3600},
      {"2030-06-01T23:59:60Z", base + 86400},
      {"1970-01-01T00:00:00Z", 0},
      {"1969-12-31T23:59:59Z", -1},
      {"2030-06-01T18:00", std::nullopt},
      {"2030-06-01T18:00:00.", std::nullopt},
      {"2030-06-01T18:00:00+2", std::nullopt},
      {"2030-06-01T18:00:00+02:0", std::nullopt},
      {"2030-06-01T18:00:00+020", std::nullopt},
      {"2030-06-01T18:00:00 Z", std::nullopt},
      {"2030-06-01T18:00:00UTC", std::nullopt},
      {"2030-06-01X18:00:00", std::nullopt},
      {"2030-13-01T18:00:00", std::nullopt},
      {"2030-06-00T18:00:00", std::nullopt},
      {"2030-06-01T24:00:00", std::nullopt},
      {"2030-06-01T18:60:00", std::nullopt},
      {"2030-06-01T18:00:61", std::nullopt},
      {"203a-06-01T18:00:00", std::nullopt},
      {"2030/06/01T18:00:00", std::nullopt},
      {"", std::nullopt},
  };
  // Comparing optionals makes a nullopt expectation check the refusal as well as the value.
  for (const auto& c : cases) EXPECT_EQ(parse_status_time(c.text), c.expected) << c.text;
}

// From the table: the text is trimmed and returned as is when it fits; otherwise it is cut at the
// last space before the limit if that space lies at index limit/2 or later, else hard-cut at the
// limit; trailing punctuation and dashes are stripped and the ellipsis is appended. Lengths count
// characters, so six two-byte letters against limit 4 keep four letters.
TEST(ShortenText, Table) {
  struct Case {
    std::string text;
    std::size_t limit;
    std::string expected;
  } cases[] = {
      {"  court  ", 10, "court"},
      {"exactement", 10, "exactement"},
      {"abcdefghijklmnop", 10, "abcdefghij\u2026"},       // no space: hard cut
      {"ab cdefghijklmnop", 10, "ab cdefghi\u2026"},      // last space too early
      {"abcde fghij klmnop", 10, "abcde\u2026"},          // space at index 5 = 10/2
      {"abcd, efghij klm", 10, "abcd\u2026"},             // cut at the space, comma dropped
      {"abcdefgh.- xyz", 11, "abcdefgh\u2026"},           // trailing punctuation removed
      {"abcdefgh\u2014\u2014xyz", 10, "abcdefgh\u2026"},  // em dashes removed
      {"\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9", 4, "\u00e9\u00e9\u00e9\u00e9\u2026"},  // characters, not bytes
      {"..........", 5, "\u2026"},
  };
  // In the all-dots case everything kept before the cut is punctuation, so only the ellipsis
  // remains.
  for (const auto& c : cases) EXPECT_EQ(shorten_text(c.text, c.limit), c.expected) << c.text;
}

// The remaining time is seconds_before_start minus whole elapsed seconds and is shown in minutes
// rounded up, with 0 meaning in progress. Worked examples: 61 s with 1 s elapsed leaves 60 s,
// which is 1 min; with 61 s elapsed it leaves 0; 3600 s with 3599 s elapsed leaves 1 s, still 1
// min.
TEST(Countdown, MinutesAndProgress) {
  Maintenance m;
  m.received_at = t0;
  struct Case {
    std::int64_t before;
    seconds elapsed;
    std::string banner;
  } cases[] = {
      {61, seconds(0), "Maintenance dans 2 min"},
      {60, seconds(0), "Maintenance dans 1 min"},
      {1, seconds(0), "Maintenance dans 1 min"},
      {61, seconds(1), "Maintenance dans 1 min"},
      {61, seconds(60), "Maintenance dans 1 min"},
      {61, seconds(61), "Maintenance en cours"},
      {0, seconds(0), "Maintenance en cours"},
      {3600, seconds(3599), "Maintenance dans 1 min"},
  };
  for (const auto& c : cases) {
    m.seconds_before_start = c.before;
    EXPECT_EQ(maintenance_banner(m, t0 + c.elapsed).fr, c.banner) << c.before << " " << c.elapsed.count();
  }
  m.seconds_before_start = 61;
  // 1.999 s elapsed counts as one second, leaving 60 of the 61.
  EXPECT_EQ(seconds_before_start(m, t0 + std::chrono::milliseconds(1999)), 60);  // whole seconds only
  // The remaining time never goes below zero once the start has passed.
  EXPECT_EQ(seconds_before_start(m, t0 + seconds(100)), 0);
  EXPECT_EQ(banner_announced(61).en, "Maintenance in 2 min");
  EXPECT_EQ(banner_in_progress().en, "Maintenance in progress");
  // The in_progress flag overrides any countdown still running.
  m.in_progress = true;
  EXPECT_TRUE(maintenance_in_progress(m, t0));
  EXPECT_EQ(maintenance_banner(m, t0).en, "Maintenance in progress");
}

// The offset is local minus UTC, rounded to the nearest quarter hour. Worked example: 12:07:30
// against 12:00:00 is 450 s, exactly half of 900, and rounds away from zero to 900; one second
// less rounds to 0. Dates count as well, so 01:00 on the 2nd against 12:00 on the 1st gives 13 h.
TEST(LocalOffset, QuarterHours) {
  // Builds a provider returning one fixed reading, so the offset is computed without the system
  // clock.
  auto reading = [](CivilTime local, CivilTime utc) { return [=] { return ClockReading{local, utc}; }; };
  const CivilTime utc{2030, 6, 1, 12, 0, 0};
  struct Case {
    CivilTime local;
    std::int64_t expected;
  } cases[] = {
      {{2030, 6, 1, 17, 45, 0}, 5 * 3600 + 45 * 60},
      {{2030, 6, 1, 17, 44, 59}, 5 * 3600 + 45 * 60},
      {{2030, 6, 1, 12, 7, 30}, 900},     // half a quarter: away from zero
      {{2030, 6, 1, 12, 7, 29}, 0},
      {{2030, 6, 1, 11, 52, 30}, -900},   // and away from zero below
      {{2030, 6, 1, 11, 52, 31}, 0},
      {{2030, 6, 1, 2, 30, 0}, -(9 * 3600 + 30 * 60)},
      {{2030, 6, 2, 1, 0, 0}, 13 * 3600},  // local date already the next day
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.local.day << " " << c.local.hour << ":" << c.local.minute << ":"
                                    << c.local.second);
    EXPECT_EQ(local_offset_seconds(reading(c.local, utc)), c.expected);
  }
}

TEST(LocalOffset, SystemClock) {
  // In a POSIX TZ string the sign after the name counts hours west of UTC, so -5:45 is a zone 5 h
  // 45 ahead of UTC; the tzset after each change makes the C library read the new value.
  vmr_tests::ScopedEnv zone("TZ", "<+0545>-5:45");
  ::tzset();
  EXPECT_EQ(local_offset_seconds(), 5 * 3600 + 45 * 60);
  {
    vmr_tests::ScopedEnv west("TZ", "<-0330>3:30");
    ::tzset();
    EXPECT_EQ(local_offset_seconds(), -(3 * 3600 + 30 * 60));
  }
  ::tzset();
}

// The zone is the one the process was started in (TZ set by CTest, with the
// offset expected): the Windows clock reads the zone when the process starts,
// so this case runs alone in processes of its own (tests/unit/maintenance).
TEST(LocalOffset, ZoneOfTheProcess) {
  // The expected offset comes from the environment; the case is skipped when it is not set.
  const auto expected = plateforme::environment_variable("VMR_TEST_DECALAGE_LOCAL");
  if (!expected) GTEST_SKIP() << "lancé sans fuseau imposé";
  // std::stoll throws on text that is not a number, which fails the test instead of comparing.
  EXPECT_EQ(local_offset_seconds(), std::stoll(*expected));
}

// The UTC half of the platform reading must fall between two system_clock reads; both sides are
// truncated to whole seconds, so equality is allowed at either end.
TEST(LocalOffset, UtcReadingIsNow) {
  const auto before = std::chrono::system_clock::now();
  const plateforme::LocalAndUtcTime reading = plateforme::current_local_and_utc_time();
  const auto after = std::chrono::system_clock::now();
  const auto seconds_of = [](auto t) {
    return std::chrono::duration_cast<seconds>(t.time_since_epoch()).count();
  };
  const CivilTime utc{reading.utc.year, reading.utc.month, reading.utc.day,
                      reading.utc.hour, reading.utc.minute, reading.utc.second};
  EXPECT_GE(civil_to_unix(utc), seconds_of(before));
  EXPECT_LE(civil_to_unix(utc), seconds_of(after));
  // Every zone of the world lies within a day of UTC.
  const CivilTime local{reading.local.year, reading.local.month, reading.local.day,
                        reading.local.hour, reading.local.minute, reading.local.second};
  // Checks that the local half of the same reading is a plausible wall clock and not some
  // unrelated value.
  EXPECT_LT(std::abs(civil_to_unix(local) - civil_to_unix(utc)), 86400);
}

// The end and now are both shifted by the offset; the dd/mm date is shown only when their local
// days differ, and minutes are truncated, not rounded. Worked examples: end 23:30 plus 1 h is
// 00:30 on the 2nd while now, 01:00 plus 1 h, is still the 1st, so the date appears; with now at
// 23:05 plus 1 h both fall on the 2nd and it does not.
TEST(EndTimeText, SameDayOrAnother) {
  const std::int64_t day = 1906502400;  // 2030-06-01 00:00:00 UTC
  struct Case {
    std::int64_t end, now, offset;
    const char* fr;
    const char* en;
  } cases[] = {
      {day + 18 * 3600 + 5 * 60, day + 3600, 0, "Fin prévue vers 18:05", "Expected to end around 18:05"},
      {day + 23 * 3600 + 30 * 60, day + 3600, 3600, "Fin prévue le 02/06 vers 00:30",
       "Expected to end on 02/06 around 00:30"},
      {day + 23 * 3600 + 30 * 60, day + 23 * 3600 + 5 * 60, 3600, "Fin prévue vers 00:30",
       "Expected to end around 00:30"},
      {day + 3600, day + 2 * 3600, -2 * 3600, "Fin prévue le 31/05 vers 23:00",
       "Expected to end on 31/05 around 23:00"},
      {day + 9 * 3600 + 5 * 60 + 59, day - 20 * 86400, 0, "Fin prévue le 01/06 vers 09:05",
       "Expected to end on 01/06 around 09:05"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fr);
    auto text = end_time_text(c.end, c.now, c.offset);
    EXPECT_EQ(text.fr, c.fr);
    EXPECT_EQ(text.en, c.en);
  }
}

// From the table: a narrow no-break space goes between each group of three digits from the right;
// values under 1000, and zero, are left ungrouped, and the largest row checks the full 64-bit
// range.
TEST(GroupDigits, Table) {
  struct Case {
    std::uint64_t value;
    const char* expected;
  } cases[] = {
      {0, "0"},
      {999, "999"},
      {1000, "1\u202F000"},
      {1234567, "1\u202F234\u202F567"},
      {18446744073709551615ull, "18\u202F446\u202F744\u202F073\u202F709\u202F551\u202F615"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(group_digits(c.value), c.expected);
  }
}

// apply returns a line only on a change: the first status sets the state silently, a failure is
// logged once with its address masked, later failures in a row are not logged, and a change of
// maintenance kind is logged while a changed countdown of the same kind is not. reachable is false
// from a failure until the next status.
TEST(StatusFollower, LogsKindChangesAndOneFailure) {
  StatusFollower follower;
  // Dereferences status_of, so every text used with this helper must be readable.
  auto status = [](const char* text) { return StatusEvent{*status_of(text)}; };
  struct Step {
    StatusEvent event;
    std::optional<std::string> line;
    bool reachable;
  } steps[] = {
      {status("{}"), std::nullopt, true},  // the initial state is not logged
      {StatusFailure{"requête : délai dépassé vers https://services.exemple.com"},
       "état du serveur illisible : requête : délai dépassé vers [adresse]", false},
      {StatusFailure{"lecture : coupé"}, std::nullopt, false},
      {status(R"({"maintenance":{"secondesAvantDebut":600}})"), "maintenance : annoncée", true},
      {status(R"({"maintenance":{"secondesAvantDebut":300}})"), std::nullopt, true},
      {status(R"({"maintenance":{"enCours":true}})"), "maintenance : en cours", true},
      {StatusFailure{"état illisible : clé répétée"}, "état du serveur illisible : état illisible : clé répétée", false},
      {status("{}"), "maintenance : aucune", true},
  };
  int index = 0;
  for (auto& step : steps) {
    EXPECT_EQ(follower.apply(step.event), step.line) << "step " << index;
    EXPECT_EQ(follower.reachable(), step.reachable) << "step " << index;
    ++index;
  }
  // The last status held no maintenance here, giving 30 s; once a countdown is running it drops to
  // 5 s.
  EXPECT_EQ(follower.repaint_interval(), seconds(30));
  follower.apply(status(R"({"maintenance":{"secondesAvantDebut":300}})"));
  EXPECT_EQ(follower.repaint_interval(), seconds(5));
  // A failure keeps the last good status.
  follower.apply(StatusFailure{"x"});
  // After a failure, last() still holds the countdown status applied just before it.
  EXPECT_TRUE(follower.last().maintenance);
}
