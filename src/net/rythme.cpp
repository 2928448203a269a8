/*
 * Reads a Retry-After value into a capped wait and decides when one polling loop asks again. The
 * three HTTP date forms are each parsed into a Civil record, which to_time turns into system
 * seconds. PollRhythm combines backoff_base, the jitter of spread and its draw source to place
 * each poll. It keeps three pieces of state: the failure count, a one-time rephase flag and the
 * server's hold. Callers start with first_poll, then call after_success or after_failure once each
 * poll ends.
 */
#include "net/rythme.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <utility>

namespace net {

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::string_view trim_spaces(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Exactly `count` digits at `text[at]`.
std::optional<int> digits(std::string_view text, std::size_t at, std::size_t count) {
  // A field that runs past the end fails before any index is read: digits("12:3", 3, 2) gives
  // nothing.
  if (at + count > text.size()) return std::nullopt;
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (!is_digit(text[i])) return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

std::optional<int> month_number(std::string_view name) {
  static constexpr std::array<std::string_view, 12> months{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  for (std::size_t i = 0; i < months.size(); ++i) {
    if (name == months[i]) return static_cast<int>(i) + 1;
  }
  return std::nullopt;
}

struct Civil {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// "HH:MM:SS" at text[at].
bool read_time(std::string_view text, std::size_t at, Civil& out) {
  if (at + 8 > text.size() || text[at + 2] != ':' || text[at + 5] != ':') return false;
  auto h = digits(text, at, 2), m = digits(text, at + 3, 2), s = digits(text, at + 6, 2);
  // A second of 60 is let through; to_time simply adds it, so 23:59:60 lands on the next day's
  // midnight.
  if (!h || !m || !s || *h > 23 || *m > 59 || *s > 60) return false;
  out.hour = *h;
  out.minute = *m;
  out.second = *s;
  return true;
}

// The weekday name, letters only, then `separator`; returns what follows.
std::optional<std::string_view> after_weekday(std::string_view text, char separator) {
  std::size_t i = 0;
  while (i < text.size() && is_letter(text[i])) ++i;
  // The weekday must be 3 to 9 letters ("Sun" to "Wednesday") followed directly by the separator,
  // so text that ends there also fails.
  if (i < 3 || i > 9 || i >= text.size() || text[i] != separator) return std::nullopt;
  return text.substr(i + 1);
}

// IMF-fixdate "Sun, 06 Nov 1994 08:49:37 GMT".
std::optional<Civil> imf_fixdate(std::string_view text) {
  auto rest = after_weekday(text, ',');
  // " 06 Nov 1994 08:49:37 GMT" is exactly 25 characters; checking the length first keeps r[21]
  // and substr(22) in range.
  if (!rest || rest->size() != 25) return std::nullopt;
  std::string_view r = *rest;
  Civil c;
  auto day = digits(r, 1, 2), year = digits(r, 8, 4);
  auto month = month_number(r.substr(4, 3));
  if (r[0] != ' ' || r[3] != ' ' || r[7] != ' ' || r[12] != ' ' || r[21] != ' ' || r.substr(22) != "GMT" || !day ||
      !month || !year || !read_time(r, 13, c)) {
    return std::nullopt;
  }
  c.day = *day;
  c.month = *month;
  c.year = *year;
  return c;
}

// Obsolete RFC 850 "Sunday, 06-Nov-94 08:49:37 GMT".
std::optional<Civil> rfc850_date(std::string_view text) {
  auto rest = after_weekday(text, ',');
  // " 06-Nov-94 08:49:37 GMT" is 23 characters; the fixed length makes every index below valid.
  if (!rest || rest->size() != 23) return std::nullopt;
  std::string_view r = *rest;
  Civil c;
  auto day = digits(r, 1, 2), year = digits(r, 8, 2);
  auto month = month_number(r.substr(4, 3));
  if (r[0] != ' ' || r[3] != '-' || r[7] != '-' || r[10] != ' ' || r[19] != ' ' || r.substr(20) != "GMT" || !day ||
      !month || !year || !read_time(r, 11, c)) {
    return std::nullopt;
  }
  c.day = *day;
  c.month = *month;
  // Two-digit years 00 to 69 fall in the 2000s and 70 to 99 in the 1900s: "94" gives 1994, "05"
  // gives 2005.
  c.year = *year < 70 ? 2000 + *year : 1900 + *year;
  return c;
}

// Obsolete asctime "Sun Nov  6 08:49:37 1994".
std::optional<Civil> asctime_date(std::string_view text) {
  auto rest = after_weekday(text, ' ');
  // "Nov  6 08:49:37 1994" is 20 characters, whether the day has one digit or two.
  if (!rest || rest->size() != 20) return std::nullopt;
  std::string_view r = *rest;
  Civil c;
  auto month = month_number(r.substr(0, 3));
  // A one-digit day is padded with a space: "Nov  6" reads one digit at 5, "Nov 16" reads two at
  // 4.
  std::optional<int> day = r[4] == ' ' ? digits(r, 5, 1) : digits(r, 4, 2);
  auto year = digits(r, 16, 4);
  if (r[3] != ' ' || r[6] != ' ' || r[15] != ' ' || !month || !day || !year || !read_time(r, 7, c)) return std::nullopt;
  c.day = *day;
  c.month = *month;
  c.year = *year;
  return c;
}

std::optional<std::chrono::sys_seconds> to_time(const Civil& c) {
  const std::chrono::year_month_day date{std::chrono::year{c.year}, std::chrono::month{static_cast<unsigned>(c.month)},
                                         std::chrono::day{static_cast<unsigned>(c.day)}};
  // Rejects days the month lacks, such as 31 Feb or 29 Feb in a common year.
  if (!date.ok()) return std::nullopt;
  return std::chrono::sys_days{date} + std::chrono::hours(c.hour) + std::chrono::minutes(c.minute) +
         seconds(c.second);
}

milliseconds scaled(milliseconds base, double factor) {
  // Rounds to the nearest millisecond: 30000 ms × 0.95 gives 28500 ms.
  return milliseconds(static_cast<std::int64_t>(std::llround(static_cast<double>(base.count()) * factor)));
}

// Keeps a custom Draw that strays outside [0, 1] from pushing the factors past their bounds.
double clamped(double draw) { return std::clamp(draw, 0.0, 1.0); }

}  // namespace

std::optional<seconds> parse_retry_after(std::string_view value, std::chrono::system_clock::time_point now) {
  value = trim_spaces(value);
  if (value.empty()) return std::nullopt;
  if (std::all_of(value.begin(), value.end(), is_digit)) {
    // Any number of digits is a valid delay; past a day it is a day.
    std::int64_t total = 0;
    for (char c : value) {
      total = total * 10 + (c - '0');
      // Stopping as soon as the total passes a day keeps a long run of digits from overflowing:
      // "9999999999" returns the day.
      if (total > longest_server_wait.count()) return longest_server_wait;
    }
    return seconds(total);
  }
  std::optional<Civil> civil = imf_fixdate(value);
  if (!civil) civil = rfc850_date(value);
  if (!civil) civil = asctime_date(value);
  if (!civil) return std::nullopt;
  auto until = to_time(*civil);
  if (!until) return std::nullopt;
  // In whole seconds: a date past 2262 does not fit the clock's nanoseconds.
  const seconds wait = *until - std::chrono::floor<seconds>(now);
  // A date now or already past gives zero rather than a negative wait.
  if (wait <= seconds(0)) return seconds(0);
  return std::min(wait, longest_server_wait);
}

bool status_asks_to_wait(int status) { return status == 503 || status == 429; }

// A draw of 0.5 gives a factor of 1.0; the clamp bounds the result to 0.9 to 1.1 × base.
milliseconds spread(milliseconds base, double draw) { return scaled(base, 0.9 + 0.2 * clamped(draw)); }

double random_draw() {
  // Each thread seeds its own engine once, so concurrent draws share no state.
  thread_local std::mt19937_64 engine{std::random_device{}()};
  return std::uniform_real_distribution<double>(0.0, 1.0)(engine);
}

milliseconds backoff_base(const PollTiming& timing, int failures) {
  milliseconds base = timing.period;
  // With a 30 s period and a 10 min cap, failures 1, 2 and 3 give 30, 60 and 120 s, and 6 would
  // give 960 s, held at 600. Doubling stops at the cap, so a large count cannot overflow.
  for (int i = 1; i < failures && base < timing.longest_backoff; ++i) base *= 2;
  return std::min(base, timing.longest_backoff);
}

PollRhythm::PollRhythm(PollTiming timing, Draw draw) : timing_(timing), draw_(std::move(draw)) {
  // An empty Draw falls back to random_draw.
  if (!draw_) draw_ = random_draw;
}

PollRhythm::TimePoint PollRhythm::first_poll(TimePoint start) {
  // With the defaults, the first poll comes 0 to 5 s after start; a period shorter than the limit
  // lowers that bound.
  const milliseconds limit = std::min(timing_.first_wait_limit, timing_.period);
  return start + scaled(limit, clamped(draw_()));
}

milliseconds PollRhythm::next_wait(milliseconds base) {
  // std::exchange sets the flag and returns its old value, so only the first wait of this object
  // spans 0.5 to 1.5 × base.
  if (timing_.rephase_after_first && !std::exchange(rephased_, true)) return scaled(base, 0.5 + clamped(draw_()));
  return spread(base, draw_());
}

PollRhythm::TimePoint PollRhythm::after_success(TimePoint now) {
  failures_ = 0;
  // A success drops any earlier hold, so holds() turns false at once.
  held_until_.reset();
  return now + next_wait(timing_.period);
}

PollRhythm::TimePoint PollRhythm::after_failure(TimePoint now, std::optional<seconds> server_wait) {
  ++failures_;
  // The count is raised first, so the first failure backs off by exactly one period.
  milliseconds wait = next_wait(backoff_base(timing_, failures_));
  // A failure without a server wait clears any earlier hold.
  held_until_.reset();
  if (server_wait && *server_wait > seconds(0)) {
    // Capped again, since a caller may pass a wait longer than a day.
    const milliseconds asked = std::min<milliseconds>(*server_wait, longest_server_wait);
    held_until_ = now + asked;
    // Never before the server's time; spread over the 20 % after it, so that
    // the clients it turned away do not all come back in the same second.
    wait = std::max(wait, scaled(asked, 1.0 + 0.2 * clamped(draw_())));
  }
  return now + wait;
}

}  // namespace net
