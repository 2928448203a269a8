/*
 * Writes the launcher's log. log_line holds one process-wide lock, stamps each message with the
 * current UTC second and hands it to append_line, but only after set_log_path has fixed the file.
 * append_line scrubs addresses, flattens line breaks and creates the folder. When the file is over
 * the threshold, it moves it aside to a single ".1" copy and then appends. format_timestamp turns
 * epoch seconds into a civil date and time.
 */
#include "journal/journal.hpp"

#include <chrono>
#include <mutex>
#include <optional>

#include "plateforme/plateforme.hpp"

namespace journal {

namespace fs = std::filesystem;

namespace {

// Never destroyed: background tasks still running when the program ends log
// through them after static destruction has begun.
std::mutex& log_lock() {
  static auto* lock = new std::mutex;
  return *lock;
}

// Kept on the heap like the lock, for the same reason, and only read or written while log_lock is
// held.
std::optional<fs::path>& log_path_slot() {
  static auto* path = new std::optional<fs::path>;
  return *path;
}

// Howard Hinnant's civil_from_days.
void civil_from_days(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  if (m <= 2) ++y;
}

std::string two(unsigned v) { return {static_cast<char>('0' + v / 10), static_cast<char>('0' + v % 10)}; }

}  // namespace

std::string format_timestamp(std::int64_t seconds) {
  // Negative input is clamped to the epoch, so no stamp is earlier than 1970-01-01 00:00:00.
  if (seconds < 0) seconds = 0;
  // For 90061 seconds: day 1 and 3661 seconds into it, giving "1970-01-02 01:01:01".
  std::int64_t days = seconds / 86400;
  auto in_day = static_cast<unsigned>(seconds % 86400);
  std::int64_t year;
  unsigned month, day;
  civil_from_days(days, year, month, day);
  std::string y = std::to_string(year);
  while (y.size() < 4) y.insert(y.begin(), '0');
  return y + "-" + two(month) + "-" + two(day) + " " + two(in_day / 3600) + ":" + two(in_day / 60 % 60) + ":" +
         two(in_day % 60);
}

void append_line(const fs::path& log_path, std::string_view message, std::int64_t seconds) {
  std::string text = redact_addresses(message);
  std::error_code error;
  if (log_path.has_parent_path()) {
    fs::create_directories(log_path.parent_path(), error);
    if (error) return;
  }
  // A missing file sets the error and skips rotation. Only a file already larger than the
  // threshold is moved aside before the new line.
  std::uintmax_t size = fs::file_size(log_path, error);
  if (!error && size > rotation_threshold) {
    fs::path old = log_path;
    old += ".1";
    std::error_code ignored;
    // The previous old copy is removed first so that at most one old copy exists. If the rename
    // still fails, the line is dropped.
    fs::remove(old, ignored);
    fs::rename(log_path, old, error);
    if (error) return;
  }
  // Line breaks become spaces, so one message always stays one log line.
  for (char& c : text)
    if (c == '\r' || c == '\n') c = ' ';
  std::string line = format_timestamp(seconds) + " " + text + "\n";
  // A write error loses the line, by design.
  (void)plateforme::append_to_file(log_path, line);
}

void set_log_path(const fs::path& path) {
  std::lock_guard lock(log_lock());
  if (!log_path_slot()) log_path_slot() = path;
}

void log_line(std::string_view message) {
  std::lock_guard lock(log_lock());
  if (!log_path_slot()) return;
  auto now = std::chrono::system_clock::now().time_since_epoch();
  append_line(*log_path_slot(), message, std::chrono::duration_cast<std::chrono::seconds>(now).count());
}

}  // namespace journal
