/*
 * Turns the service's UTC timestamps into Unix seconds and compares them with a clock to tell
 * whether a session is still current. The date is converted by plain day arithmetic, with no time
 * zone lookup.
 */
#include <chrono>

#include "compte/session.hpp"

namespace compte {

namespace {

// Reads exactly count decimal digits. The caller keeps every index in range: a text longer than 19
// characters covers index 18.
bool digits_at(std::string_view text, std::size_t from, std::size_t count, int& value) {
  value = 0;
  for (std::size_t i = from; i < from + count; ++i) {
    char c = text[i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

// Days from 1970-01-01 to a proleptic Gregorian date, years counted from March
// so that the leap day ends the year.
std::int64_t days_from_civil(std::int64_t year, int month, int day) {
  // Worked check: 1970-01-01 shifts to year 1969, so era is 4 and year_of_era is 369. day_of_year
  // is (1530+2)/5 = 306 and day_of_era is 134685+92-3+306 = 135080. Then 584388+135080-719468
  // gives 0.
  year -= month <= 2 ? 1 : 0;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const std::int64_t year_of_era = year - era * 400;
  const std::int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const std::int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

}  // namespace

std::optional<std::int64_t> parse_utc_timestamp(std::string_view text) {
  // At least 20 characters are needed, because a zone suffix must follow the seconds;
  // "2030-01-01T00:00:00Z" is the shortest accepted form.
  if (text.size() <= 19) return std::nullopt;
  if (text[4] != '-' || text[7] != '-' || text[13] != ':' || text[16] != ':') return std::nullopt;
  if (text[10] != ' ' && text[10] != 'T' && text[10] != 't') return std::nullopt;
  int year, month, day, hour, minute, second;
  if (!digits_at(text, 0, 4, year) || !digits_at(text, 5, 2, month) || !digits_at(text, 8, 2, day) ||
      !digits_at(text, 11, 2, hour) || !digits_at(text, 14, 2, minute) || !digits_at(text, 17, 2, second)) {
    return std::nullopt;
  }
  std::string_view rest = text.substr(19);
  // Fraction digits are skipped rather than rounded, but a dot must be followed by at least one
  // digit.
  if (!rest.empty() && rest.front() == '.') {
    std::size_t n = 1;
    while (n < rest.size() && rest[n] >= '0' && rest[n] <= '9') ++n;
    if (n == 1) return std::nullopt;
    rest.remove_prefix(n);
  }
  if (rest != "Z" && rest != "z" && rest != "+00:00") return std::nullopt;
  // A second of 60 is accepted, so a leap second parses.
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) {
    return std::nullopt;
  }
  return days_from_civil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
}

std::int64_t unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

bool session_is_current(const Session& session, const Clock& now) {
  auto expiry = parse_utc_timestamp(session.expiration);
  // An expiry that does not parse counts as not current, and an expiry equal to now is already
  // past.
  return expiry && *expiry > now();
}

}  // namespace compte
