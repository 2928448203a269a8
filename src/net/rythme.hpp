#pragma once
// When a launcher asks a server again: the spread that keeps a million
// launchers out of step, the backoff after failures, and the server's own
// Retry-After. Pure rules: the time and the random draws are given, so that
// tests and the load simulator drive them with their own clock.
#include <chrono>
#include <functional>
#include <optional>
#include <string_view>

namespace net {

// The longest a server may hold us with Retry-After: a day.
inline constexpr std::chrono::seconds longest_server_wait{86400};

// Retry-After (delay-seconds, or an HTTP date in any of its three forms)
// as a wait from `now`: at most a day, zero for a date already past, nothing
// for a value that does not read.
std::optional<std::chrono::seconds> parse_retry_after(std::string_view value,
                                                      std::chrono::system_clock::time_point now);

// Only a 503 or a 429 asks the client to hold back.
bool status_asks_to_wait(int status);

// `base` ± 10 %, `draw` in [0, 1): 0 gives 0.9 × base, 1 would give 1.1 × base.
std::chrono::milliseconds spread(std::chrono::milliseconds base, double draw);

// A draw in [0, 1) from a generator seeded by the system, one per thread.
double random_draw();

struct PollTiming {
  std::chrono::milliseconds period{std::chrono::seconds(30)};
  // The first poll after start waits up to this long (never more than a period).
  std::chrono::milliseconds first_wait_limit{std::chrono::seconds(5)};
  std::chrono::milliseconds longest_backoff{std::chrono::minutes(10)};
  // The wait after the first poll is drawn over a whole period (half to one
  // and a half of it): launchers started in the same second, as after a
  // maintenance, leave step at once; the ±10 % alone keeps them within a few
  // seconds of each other for hours.
  bool rephase_after_first = true;
};

// Backoff after `failures` failures in a row (1 or more): the period, then
// twice as long each time, at most longest_backoff; before the spread.
std::chrono::milliseconds backoff_base(const PollTiming& timing, int failures);

// The schedule of one polling loop. Time points come from whatever clock the
// caller runs on (the status task's steady clock, a simulator's virtual one).
class PollRhythm {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  using Draw = std::function<double()>;

  explicit PollRhythm(PollTiming timing, Draw draw = random_draw);

  TimePoint first_poll(TimePoint start);
  TimePoint after_success(TimePoint now);
  // `server_wait`: the Retry-After of a 503 or 429, when it read.
  TimePoint after_failure(TimePoint now, std::optional<std::chrono::seconds> server_wait);

  int failures() const { return failures_; }
  // Until when the server asked to be left alone, if it did.
  std::optional<TimePoint> held_until() const { return held_until_; }
  // Whether an automatic request at `now` must wait (a player's request never does).
  bool holds(TimePoint now) const { return held_until_ && now < *held_until_; }

 private:
  PollTiming timing_;
  Draw draw_;
  // The wait after `base` from now, spread; the first one over a whole period.
  std::chrono::milliseconds next_wait(std::chrono::milliseconds base);

  int failures_ = 0;
  bool rephased_ = false;
  std::optional<TimePoint> held_until_;
};

}  // namespace net
