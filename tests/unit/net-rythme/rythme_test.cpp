// The rules of when to ask again: the spread, the backoff, the server's
// Retry-After, and the schedule they make, on a clock the test holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <numeric>
#include <random>
#include <vector>

#include "net/rythme.hpp"

using namespace net;
using namespace std::chrono_literals;
using std::chrono::milliseconds;
using std::chrono::seconds;

namespace {

using SystemTime = std::chrono::system_clock::time_point;
using TimePoint = PollRhythm::TimePoint;

// 2026-12-14 07:00:00 UTC.
const SystemTime now_wall = std::chrono::sys_days{std::chrono::year{2026} / 12 / 14} + 7h;
// start is the epoch of PollRhythm's clock; every expected wait is measured from it.
const TimePoint start{};

// Draws given in order, then 0.5.
struct Draws {
  std::deque<double> values;
  double operator()() {
    // A draw of 0.5 leaves a period unspread, so steps that give no draw get exactly the base
    // wait.
    if (values.empty()) return 0.5;
    double v = values.front();
    values.pop_front();
    return v;
  }
};

}  // namespace

// Seconds are trimmed and capped at 86400, and a number too long for any integer still caps
// instead of failing. Dates are taken relative to now_wall. The first date case, one minute ahead,
// gives 60 s; a date already past gives 0 s; a date more than a day ahead caps. The comma form,
// the dashed form with a two-digit year and the asctime form (day padded with a space) are all
// read.
TEST(RetryAfter, ReadsSecondsAndTheThreeDateFormsCappedAtADay) {
  struct Case {
    const char* value;
    std::optional<seconds> wait;
  };
  const Case cases[] = {
      {"120", 120s},
      {" 0 ", 0s},
      {"\t30\t", 30s},
      {"86400", 86400s},
      {"86401", 86400s},
      {"99999999999999999999999999999", 86400s},
      {"Mon, 14 Dec 2026 07:01:00 GMT", 60s},
      {"Monday, 14-Dec-26 07:02:00 GMT", 120s},
      {"Mon Dec 14 07:00:30 2026", 30s},
      {"Mon Dec  4 07:00:30 2026", 0s},       // ten days past: no wait
      {"Sun, 06 Nov 1994 08:49:37 GMT", 0s},  // long past
      {"Thu, 17 Dec 2026 07:00:00 GMT", 86400s},
      {"Tue, 14 Dec 2027 06:59:59 GMT", 86400s},
      // Years whose nanoseconds would not fit the clock.
      {"Mon, 14 Dec 2626 07:01:00 GMT", 86400s},
      {"Fri, 31 Dec 9999 23:59:59 GMT", 86400s},
      {"Wed, 01 Jan 1000 00:00:00 GMT", 0s},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_retry_after(c.value, now_wall), c.wait) << c.value;
  }
}

TEST(RetryAfter, GarbageReadsAsNothing) {
  // Rejected inputs include signs, fractions, units, hex, lists, a zone other than GMT or none, an
  // impossible day, an unknown month, hour 24, an unpadded hour, a missing comma, a four-digit
  // year in the dashed form, a two-digit year in the asctime form and trailing text.
  for (const char* value : {"", "   ", "-5", "+5", "1.5", "12 s", "1e3", "abc", "0x10", "120, 60",
                            "Mon, 14 Dec 2026 07:01:00 UTC", "Mon, 14 Dec 2026 07:01:00", "Mon, 31 Feb 2026 07:01:00 GMT",
                            "Mon, 14 Dek 2026 07:01:00 GMT", "Mon, 14 Dec 2026 24:01:00 GMT", "Mon, 14 Dec 2026 7:01:00 GMT",
                            "Mon 14 Dec 2026 07:01:00 GMT", "Mon, 14-Dec-2026 07:01:00 GMT", "Mon Dec 14 07:00:30 26",
                            ", 14 Dec 2026 07:01:00 GMT", "Mon, 14 Dec 2026 07:01:00 GMT trailing"}) {
    EXPECT_EQ(parse_retry_after(value, now_wall), std::nullopt) << '"' << value << '"';
  }
}

TEST(RetryAfter, OnlyABusyOrRateLimitedAnswerAsksToWait) {
  struct Case {
    int status;
    bool waits;
  };
  // Only 503 and 429 make a Retry-After count; other errors and successes ignore it.
  for (Case c : {Case{503, true}, Case{429, true}, Case{500, false}, Case{502, false}, Case{504, false},
                 Case{200, false}, Case{301, false}, Case{404, false}}) {
    EXPECT_EQ(status_asks_to_wait(c.status), c.waits) << c.status;
  }
}

TEST(Spread, TenPercentEitherSideOfThePeriod) {
  struct Case {
    double draw;
    milliseconds expected;
  };
  // A draw d gives period × (0.9 + 0.2 d): 0.25 gives 30 s × 0.95 = 28.5 s, and 0.9999 gives 32999
  // ms. Draws outside [0, 1) are clamped, so -3 gives 27 s and 7 gives 33 s.
  for (Case c : {Case{0.0, 27000ms}, Case{0.25, 28500ms}, Case{0.5, 30000ms}, Case{0.75, 31500ms},
                 Case{0.9999, 32999ms}, Case{-3.0, 27000ms}, Case{7.0, 33000ms}}) {
    EXPECT_EQ(spread(30s, c.draw), c.expected) << c.draw;
  }
}

TEST(Spread, SystemDrawsStayInTheUnitInterval) {
  for (int i = 0; i < 10000; ++i) {
    const double d = random_draw();
    ASSERT_GE(d, 0.0);
    ASSERT_LT(d, 1.0);
  }
}

TEST(Backoff, DoublesFromThePeriodUpToTenMinutes) {
  const PollTiming timing;
  const seconds expected[] = {30s, 60s, 120s, 240s, 480s, 600s, 600s, 600s};
  for (int failures = 1; failures <= 8; ++failures) {
    // The base is period × 2^(failures − 1), capped at 600 s. Failure 5 gives 480 s, and failure 6
    // would give 960 s, so it caps. A thousand failures still give 600 s.
    EXPECT_EQ(backoff_base(timing, failures), expected[failures - 1]) << failures;
  }
  EXPECT_EQ(backoff_base(timing, 1000), 600s);
}

TEST(PollRhythm, FirstPollWithinFiveSecondsAndNeverMoreThanAPeriod) {
  struct Case {
    milliseconds period;
    double draw;
    milliseconds wait;
  };
  // The first wait is draw × min(period, 5 s), with the draw clamped to 1. For example, 0.5 × 5 s
  // = 2.5 s, 4.0 gives 5 s, and a 2 s period with 0.5 gives 1 s.
  for (Case c : {Case{30s, 0.0, 0ms}, Case{30s, 0.5, 2500ms}, Case{30s, 0.999, 4995ms}, Case{30s, 4.0, 5000ms},
                 Case{2s, 0.5, 1000ms}, Case{10ms, 0.5, 5ms}}) {
    PollTiming timing;
    timing.period = c.period;
    PollRhythm rhythm(timing, Draws{{c.draw}});
    EXPECT_EQ(rhythm.first_poll(start) - start, c.wait) << c.period.count() << " ms, " << c.draw;
  }
}

TEST(PollRhythm, FailuresBackOffWithTheSpreadAndASuccessReturnsToThePeriod) {
  // Each step: the outcome at `now`, the draw, and the wait that follows.
  struct Step {
    bool success;
    double draw;
    milliseconds wait;
  };
  // Tracing these steps: failure 2 has a base of 60 s, and draw 0 gives 54 s. Failure 3 has a base
  // of 120 s, and draw 1.0 gives 132 s. Failure 7 is capped at 600 s, and draw 0 gives 540 s. The
  // success then resets to the 30 s period, so the next failure counts as the first again.
  const Step steps[] = {
      {true, 0.5, 30000ms},   {false, 0.5, 30000ms},  {false, 0.0, 54000ms},  {false, 1.0, 132000ms},
      {false, 0.5, 240000ms}, {false, 0.5, 480000ms}, {false, 0.5, 600000ms}, {false, 0.0, 540000ms},
      {false, 0.9999, 659988ms}, {true, 0.0, 27000ms},  {false, 0.5, 30000ms},
  };
  Draws draws;
  for (const Step& s : steps) draws.values.push_back(s.draw);
  PollRhythm rhythm(PollTiming{}, std::ref(draws));
  TimePoint now = start;
  int i = 0;
  for (const Step& s : steps) {
    const TimePoint next = s.success ? rhythm.after_success(now) : rhythm.after_failure(now, std::nullopt);
    EXPECT_EQ(next - now, s.wait) << "step " << i;
    // Without a Retry-After, no hold is ever set.
    EXPECT_FALSE(rhythm.held_until()) << "step " << i;
    now = next;
    ++i;
  }
}

TEST(PollRhythm, RetryAfterHoldsUntilThenSpreadOverTheFollowingFifthAndSuccessClearsIt) {
  struct Case {
    seconds server_wait;
    int failures_before;
    double backoff_draw;
    double hold_draw;
    milliseconds wait;
  };
  // The wait is the longer of the spread backoff and a hold spread over [w, 1.2 w]; the backoff
  // draw is taken first, then the hold draw. For example, 120 s with draw 0.5 gives 132 s. With 5
  // s, the 30 s backoff wins. After four failures, the 480 s backoff wins over 132 s.
  const Case cases[] = {
      {120s, 0, 0.5, 0.0, 120000ms},  // the server's time, not a second earlier
      {120s, 0, 0.5, 0.5, 132000ms},
      {120s, 0, 0.5, 0.9999, 143998ms},
      {5s, 0, 0.5, 0.5, 30000ms},       // our own backoff is longer
      {120s, 4, 0.5, 0.5, 480000ms},    // fifth failure: 8 minutes of backoff already
      {86400s, 0, 0.5, 0.0, 86400000ms},
  };
  for (const Case& c : cases) {
    Draws draws;
    for (int f = 0; f < c.failures_before; ++f) draws.values.push_back(0.5);
    draws.values.push_back(c.backoff_draw);
    draws.values.push_back(c.hold_draw);
    PollRhythm rhythm(PollTiming{}, std::ref(draws));
    TimePoint now = start;
    for (int f = 0; f < c.failures_before; ++f) now = rhythm.after_failure(now, std::nullopt);
    const TimePoint next = rhythm.after_failure(now, c.server_wait);
    EXPECT_EQ(next - now, c.wait) << c.server_wait.count() << " s after " << c.failures_before;
    ASSERT_TRUE(rhythm.held_until());
    EXPECT_EQ(*rhythm.held_until(), now + c.server_wait);
    // holds is true strictly before held_until and false at held_until itself.
    EXPECT_TRUE(rhythm.holds(now + c.server_wait - 1ms));
    EXPECT_FALSE(rhythm.holds(now + c.server_wait));
  }

  // Draws{} always returns 0.5, so every wait here is unspread.
  PollRhythm rhythm(PollTiming{}, Draws{});
  const TimePoint held = rhythm.after_failure(start, 120s);
  EXPECT_TRUE(rhythm.holds(start + 60s));
  // A failure without Retry-After does not stretch or keep an old hold.
  rhythm.after_failure(held, std::nullopt);
  EXPECT_FALSE(rhythm.held_until());
  rhythm.after_failure(held, 300s);
  EXPECT_EQ(rhythm.after_success(held + 300s) - (held + 300s), 30000ms);
  EXPECT_FALSE(rhythm.held_until());
  EXPECT_EQ(rhythm.failures(), 0);
  // A Retry-After of zero (a date already past) holds nothing.
  EXPECT_EQ(rhythm.after_failure(start, 0s) - start, 30000ms);
  EXPECT_FALSE(rhythm.held_until());
}

TEST(PollRhythm, TheWaitAfterTheFirstPollSpansAWholePeriodThenTenPercent) {
  struct Case {
    bool rephase;
    bool first_succeeds;
    double draw;
    milliseconds first_wait;
  };
  for (Case c : {Case{true, true, 0.0, 15000ms}, Case{true, true, 0.9999, 44997ms}, Case{true, false, 0.0, 15000ms},
                 Case{true, false, 0.25, 22500ms}, Case{false, true, 0.0, 27000ms}, Case{false, false, 0.9999, 32999ms}}) {
    PollTiming timing;
    timing.rephase_after_first = c.rephase;
    // Three draws are consumed in order: 0.0 places the first poll at start, c.draw sets the
    // rephased wait, and 0.0 gives the 27 s check on the line after.
    PollRhythm rhythm(timing, Draws{{0.0, c.draw, 0.0}});  // the first poll's draw, then ours
    const TimePoint first = rhythm.first_poll(start);
    const TimePoint second = c.first_succeeds ? rhythm.after_success(first) : rhythm.after_failure(first, std::nullopt);
    // With rephasing, the wait is period × (0.5 + draw), spanning 15 s to 45 s; 0.25 gives 22.5 s.
    // This holds whether the first poll succeeded or failed, since a first failure's backoff is
    // the period. Without rephasing, it is the usual ±10 %.
    EXPECT_EQ(second - first, c.first_wait) << c.rephase << c.first_succeeds << " " << c.draw;
    // Only once: the next period is 30 s ± 10 % again.
    EXPECT_EQ(rhythm.after_success(second) - second, 27000ms);
  }
}

// 10 000 launchers started in the same second, each with its own draws: past
// their first poll, no second holds much more than the average second. With
// the ±10 % alone the busiest second stays several times the average.
TEST(PollRhythm, LaunchersStartedTogetherLeaveStepAfterTheirFirstPoll) {
  auto busiest_over_average = [](bool rephase) {
    constexpr int launchers = 10000, horizon = 300;
    std::vector<int> per_second(horizon, 0);
    // Every launcher's generator is seeded from one fixed seed, so the ratio is the same on every
    // run.
    std::mt19937_64 seeds(7);
    for (int i = 0; i < launchers; ++i) {
      PollTiming timing;
      timing.rephase_after_first = rephase;
      std::mt19937_64 own(seeds());
      PollRhythm rhythm(timing, [&own] { return std::uniform_real_distribution<double>(0.0, 1.0)(own); });
      TimePoint at = rhythm.first_poll(start);
      while (at - start < seconds(horizon)) {
        // The index stays in range because the loop keeps at − start below 300 s, and no wait is
        // negative.
        per_second[static_cast<std::size_t>(std::chrono::duration_cast<seconds>(at - start).count())] += 1;
        at = rhythm.after_success(at);
      }
    }
    // From the sixth second: the first polls, 0 to 5 s after start, are one burst whatever follows.
    const auto from = per_second.begin() + 5;
    const double average = std::accumulate(from, per_second.end(), 0.0) / static_cast<double>(per_second.end() - from);
    return *std::max_element(from, per_second.end()) / average;
  };
  const double rephased = busiest_over_average(true), ten_percent_alone = busiest_over_average(false);
  EXPECT_LE(rephased, 1.5) << ten_percent_alone;
  EXPECT_GT(ten_percent_alone, 2.0) << rephased;
}
