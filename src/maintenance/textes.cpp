// Times and texts of the maintenance banner.
#include <limits>

#include "commun/utf8.hpp"
#include "maintenance/maintenance.hpp"
#include "plateforme/plateforme.hpp"

namespace maintenance {

namespace {

using commun::is_ascii_digit;

// Days from 1970-01-01 to a proleptic Gregorian date (month and day may run
// past the month's end; the date then rolls over like any day count).
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  // Counts the year from March, so January and February belong to the year before and any leap day
  // falls at the end of that shifted year. Tracing 1970-01-01: y becomes 1969, era 4, yoe 369, doy
  // 306, doe 135080, and the result is 0.
  y -= m <= 2;
  // Floors the division for negative years, so era stays the 400-year block that contains y.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  // Day of the March-based year. (153 * k + 2) / 5 walks the month lengths 31, 30, 31, 30, 31 in a
  // repeating pattern.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 719468 is the shift that makes 1970-01-01 come out as day 0.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct Date {
  std::int64_t year;
  unsigned month;
  unsigned day;
};

// Inverse of days_from_civil. For z = 0: era 4, doe 135080, yoe 369, doy 306, mp 10, giving day 1,
// month 1, year 1969 + 1 = 1970.
Date civil_from_days(std::int64_t z) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  // Takes out the leap days at the 4-, 100- and 400-year marks inside the era before dividing by
  // 365.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  return {y + (m <= 2), m, d};
}

// Rounds toward minus infinity, unlike `/`. For example, -1 / 86400 gives -1, so one second before
// the epoch lands on day -1. b must not be 0.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// For a positive b the result is in [0, b). For example, -1 mod 86400 gives 86399, which reads as
// 23:59:59.
std::int64_t euclid_mod(std::int64_t a, std::int64_t b) {
  std::int64_t r = a % b;
  return r < 0 ? r + b : r;
}

// Digits of text[pos, pos + count) as a number, or -1 when one is not a digit.
int digits_at(std::string_view text, std::size_t pos, std::size_t count) {
  // A field running past the end counts as a non-digit, so callers only need to test for -1.
  if (pos + count > text.size()) return -1;
  int value = 0;
  for (std::size_t i = pos; i < pos + count; ++i) {
    if (!is_ascii_digit(text[i])) return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

std::size_t character_count(const std::u32string& text) { return text.size(); }

}  // namespace

// Accepts "YYYY-MM-DD", then a space, T or t, then "HH:MM:SS", an optional fraction, and a zone of
// nothing, Z, ±HH:MM, ±HHMM or ±HH. Returns Unix seconds in UTC. The fraction is read but dropped.
// Day 31 is allowed in every month and rolls over through days_from_civil. Second 60 counts as the
// next minute.
std::optional<std::int64_t> parse_status_time(std::string_view input) {
  const std::string trimmed = commun::trim(input);
  const std::string_view t = trimmed;
  // 19 is the length of the date and time without fraction or zone, which also makes the indexes
  // below valid.
  if (t.size() < 19) return std::nullopt;
  if (t[4] != '-' || t[7] != '-' || t[13] != ':' || t[16] != ':') return std::nullopt;
  if (t[10] != ' ' && t[10] != 'T' && t[10] != 't') return std::nullopt;
  const int year = digits_at(t, 0, 4);
  const int month = digits_at(t, 5, 2);
  const int day = digits_at(t, 8, 2);
  const int hour = digits_at(t, 11, 2);
  const int minute = digits_at(t, 14, 2);
  const int second = digits_at(t, 17, 2);
  if (year < 0 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 || minute < 0 ||
      minute > 59 || second < 0 || second > 60) {
    return std::nullopt;
  }
  std::size_t pos = 19;
  if (pos < t.size() && t[pos] == '.') {
    std::size_t start = ++pos;
    while (pos < t.size() && is_ascii_digit(t[pos])) ++pos;
    if (pos == start) return std::nullopt;
  }
  std::int64_t offset = 0;
  std::string_view zone = t.substr(pos);
  // No zone is read as UTC.
  if (zone.empty() || zone == "Z" || zone == "z") {
    offset = 0;
  } else if (zone[0] == '+' || zone[0] == '-') {
    const int sign = zone[0] == '-' ? -1 : 1;
    std::string_view rest = zone.substr(1);
    int hours = -1;
    int minutes = 0;
    if (rest.size() == 5 && rest[2] == ':') {
      hours = digits_at(rest, 0, 2);
      minutes = digits_at(rest, 3, 2);
    } else if (rest.size() == 4) {
      hours = digits_at(rest, 0, 2);
      minutes = digits_at(rest, 2, 2);
    } else if (rest.size() == 2) {
      hours = digits_at(rest, 0, 2);
    }
    if (hours < 0 || minutes < 0) return std::nullopt;
    // Subtracting the offset turns local time into UTC. For example, "+01:30" gives 5400 seconds.
    // Minutes in the offset are not capped at 59.
    offset = sign * (static_cast<std::int64_t>(hours) * 3600 + minutes * 60);
  } else {
    return std::nullopt;
  }
  return days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 +
         hour * 3600 + minute * 60 + second - offset;
}

// The limit counts code points. The cut falls back to the last space when that space is in the
// second half, trailing punctuation and dashes are stripped, and an ellipsis is added. For
// example, "abcd efghijkl" with limit 10 gives "abcd efghi…", because the space at index 4 is
// below 5.
std::string shorten_text(std::string_view input, std::size_t limit) {
  const std::string trimmed = commun::trim(input);
  auto decoded = commun::decode_utf8(trimmed);
  if (!decoded) return trimmed;  // only valid texts reach here; leave others as they are
  std::u32string text = std::move(*decoded);
  if (character_count(text) <= limit) return trimmed;
  text.resize(limit);
  if (auto space = text.rfind(U' '); space != std::u32string::npos && space >= limit / 2) {
    text.resize(space);
  }
  auto trailing = [](char32_t c) {
    return c == U' ' || c == U',' || c == U';' || c == U':' || c == U'.' || c == U'-' || c == U'\u2014';
  };
  while (!text.empty() && trailing(text.back())) text.pop_back();
  text += U'\u2026';
  return commun::encode_utf8(text);
}

// Counts down from when the announcement was received. A `now` before received_at counts as no
// time elapsed, and the result never drops below 0.
std::int64_t seconds_before_start(const Maintenance& maintenance, MonotonicTime now) {
  std::int64_t elapsed = 0;
  if (now > maintenance.received_at) {
    elapsed = std::chrono::duration_cast<std::chrono::seconds>(now - maintenance.received_at).count();
  }
  const std::int64_t left = maintenance.seconds_before_start - elapsed;
  return left < 0 ? 0 : left;
}

bool maintenance_in_progress(const Maintenance& maintenance, MonotonicTime now) {
  return maintenance.in_progress || seconds_before_start(maintenance, now) == 0;
}

std::int64_t civil_to_unix(const CivilTime& t) {
  return days_from_civil(t.year, static_cast<unsigned>(t.month), static_cast<unsigned>(t.day)) * 86400 +
         static_cast<std::int64_t>(t.hour) * 3600 + t.minute * 60 + t.second;
}

namespace {

CivilTime from_calendar(const plateforme::CalendarTime& t) {
  return {t.year, t.month, t.day, t.hour, t.minute, t.second};
}

ClockReading read_system_clock() {
  const plateforme::LocalAndUtcTime now = plateforme::current_local_and_utc_time();
  return {from_calendar(now.local), from_calendar(now.utc)};
}

}  // namespace

std::int64_t local_offset_seconds() { return local_offset_seconds(read_system_clock); }

// Rounds local minus UTC to the nearest quarter hour, with halves going away from zero. For
// example, 3599 s has rest 899, 899 * 2 >= 900 adds a quarter, and the result is 3600. A
// difference of 449 s gives 0.
std::int64_t local_offset_seconds(const ClockReader& read_clock) {
  const ClockReading reading = read_clock();
  const std::int64_t difference = civil_to_unix(reading.local) - civil_to_unix(reading.utc);
  std::int64_t quarters = difference / 900;
  const std::int64_t rest = difference % 900;
  if (rest * 2 >= 900) ++quarters;
  if (rest * 2 <= -900) --quarters;
  return quarters * 900;
}

// end and now are Unix seconds and offset is in seconds. For example, end 90000, now 0 and offset
// 0 give of_day 3600 (01:00) on day 1 rather than day 0, so the text reads "le 02/01 vers 01:00".
commun::BilingualText end_time_text(std::int64_t end, std::int64_t now, std::int64_t offset) {
  const std::int64_t local_end = end + offset;
  const std::int64_t of_day = euclid_mod(local_end, 86400);
  const auto hour = static_cast<int>(of_day / 3600);
  const auto minute = static_cast<int>(of_day % 3600 / 60);
  commun::BilingualText when =
      commun::fill_pair("vers {:02}:{:02}", "around {:02}:{:02}", hour, minute);
  // floor_div keeps times before the epoch on the earlier day.
  const std::int64_t end_day = floor_div(local_end, 86400);
  if (end_day != floor_div(now + offset, 86400)) {
    const Date date = civil_from_days(end_day);
    when = {commun::fill("le {:02}/{:02} {}", date.day, date.month, when.fr),
            commun::fill("on {:02}/{:02} {}", date.day, date.month, when.en)};
  }
  return {commun::fill("Fin prévue {}", when.fr), commun::fill("Expected to end {}", when.en)};
}

// Puts a narrow no-break space before each group of three digits counted from the right. For
// example, 1234567 becomes "1 234 567" with U+202F between groups.
std::string group_digits(std::uint64_t value) {
  const std::string digits = std::to_string(value);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += "\u202F";
    out += digits[i];
  }
  return out;
}

commun::BilingualText banner_in_progress() { return {"Maintenance en cours", "Maintenance in progress"}; }

commun::BilingualText banner_announced(std::int64_t seconds) {
  // Rounds up to whole minutes, with 1 as the floor. For example, 61 s gives 2, and 0 or less
  // gives 1.
  std::int64_t minutes = seconds <= 0 ? 0 : seconds / 60 + (seconds % 60 != 0 ? 1 : 0);
  if (minutes < 1) minutes = 1;
  return commun::fill_pair("Maintenance dans {} min", "Maintenance in {} min", minutes);
}

// The in-progress test comes first, so a countdown at zero shows "en cours" instead of "dans 1
// min".
commun::BilingualText maintenance_banner(const Maintenance& maintenance, MonotonicTime now) {
  if (maintenance_in_progress(maintenance, now)) return banner_in_progress();
  return banner_announced(seconds_before_start(maintenance, now));
}

}  // namespace maintenance
