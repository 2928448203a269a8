#pragma once
// Server status: the status document, what the status task reports, the
// polling task, and the small text helpers of the maintenance banner.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>

#include "commun/canal.hpp"
#include "commun/langue.hpp"
#include "commun/repeindre.hpp"

namespace net {
class HttpClient;
class ConditionalCache;
}

namespace maintenance {

using MonotonicTime = std::chrono::steady_clock::time_point;

// ---- The status document (answer of api/etat), read strictly ---------------

struct MaintenanceDocument {
  std::optional<std::string> message;
  bool enCours = false;
  std::int64_t secondesAvantDebut = 0;
  std::optional<std::string> fin;
};

struct CommunityDocument {
  std::optional<std::string> lien;
  std::optional<std::uint64_t> membres;
  std::optional<std::uint64_t> enLigne;
};

struct StatusDocument {
  std::optional<MaintenanceDocument> maintenance;
  std::optional<CommunityDocument> communaute;
};

// A repeated key, a wrong type, a fractional number or a negative count makes
// the whole document unreadable; the error is the reader's text.
std::expected<StatusDocument, std::string> read_status_document(std::string_view text);

// ---- What the task reports ---------------------------------------------------

struct Maintenance {
  std::optional<std::string> message;  // cleaned, at most 300 characters plus an ellipsis
  bool in_progress = false;
  std::int64_t seconds_before_start = 0;  // never negative
  std::optional<std::int64_t> end;        // Unix seconds
  MonotonicTime received_at{};
  bool operator==(const Maintenance&) const = default;
};

struct Community {
  std::string link;  // always passes is_community_link
  std::optional<std::uint64_t> members;
  std::optional<std::uint64_t> online;
  bool operator==(const Community&) const = default;
};

struct ServerStatus {
  std::optional<Maintenance> maintenance;
  std::optional<Community> community;
  bool operator==(const ServerStatus&) const = default;
};

struct StatusFailure {
  std::string text;  // French, for the log only
  bool operator==(const StatusFailure&) const = default;
};

using StatusEvent = std::variant<ServerStatus, StatusFailure>;

ServerStatus build_server_status(const StatusDocument& document, MonotonicTime received_at);

// Discord's invitation links only: https://discord.gg/ and 1 to 32 of [A-Za-z0-9_-].
bool is_community_link(std::string_view text);

// ---- The status task -----------------------------------------------------------

struct StatusTaskOptions {
  // The period between polls, before its ± 10 % spread.
  std::chrono::milliseconds interval{std::chrono::seconds(30)};
  // Ends the wait between passes at once; the window never asks for it, tests do.
  std::stop_token stop;
  // Draws in [0, 1) for the spread; the system's random source when empty.
  std::function<double()> draw{};
};

// One request to the status service and what came of it: the report, and how
// long the service asked to be left alone (503 or 429 with Retry-After).
struct StatusPoll {
  StatusEvent event;
  std::optional<std::chrono::seconds> server_wait;
};
// Sends the validators of the last answer held in `cache`; a 304 reuses that
// answer's document as if it had been sent again.
StatusPoll poll_status(net::HttpClient& client, std::string_view base_address, net::ConditionalCache& cache,
                       std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// One request to the status service and its report, without validators.
StatusEvent check_status_once(net::HttpClient& client, std::string_view base_address);

// Asks after a random wait of at most 5 s (and at most one interval), then
// after half to one and a half intervals, then every interval ± 10 %; after a failure, at twice the wait each time up to
// 10 minutes, and never before the service's Retry-After. Ends when a send
// fails because the window's side is gone (or the stop token is triggered).
void run_status_task(std::string base_address, commun::Sender<StatusEvent> sender, commun::RepaintHandle repaint,
                     StatusTaskOptions options = {});

// ---- Time and text helpers -----------------------------------------------------

// The end time of a maintenance: `YYYY-MM-DD[ Tt]HH:MM:SS[.fff][Z|z|±hh:mm|±hh[mm]]`.
std::optional<std::int64_t> parse_status_time(std::string_view text);

// Cuts a text to `limit` characters, at a word when one ends late enough, and
// appends an ellipsis when it had to cut.
std::string shorten_text(std::string_view text, std::size_t limit);

std::int64_t seconds_before_start(const Maintenance& maintenance, MonotonicTime now);
bool maintenance_in_progress(const Maintenance& maintenance, MonotonicTime now);

struct CivilTime {
  int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
};
struct ClockReading {
  CivilTime local;
  CivilTime utc;
};
using ClockReader = std::function<ClockReading()>;

// Seconds since 1970 of a civil date and time read as UTC.
std::int64_t civil_to_unix(const CivilTime& time);

// Local time minus UTC, rounded to whole quarter hours.
std::int64_t local_offset_seconds();
std::int64_t local_offset_seconds(const ClockReader& read_clock);

commun::BilingualText end_time_text(std::int64_t end, std::int64_t now, std::int64_t offset);

// Digits in groups of three separated by U+202F (narrow no-break space).
std::string group_digits(std::uint64_t value);

// Banner texts.
commun::BilingualText banner_in_progress();
commun::BilingualText banner_announced(std::int64_t seconds_before_start);
// The banner line for a maintenance at `now`.
commun::BilingualText maintenance_banner(const Maintenance& maintenance, MonotonicTime now);

// ---- Window side: taking status reports ---------------------------------------

enum class MaintenanceKind { none, announced, in_progress };
MaintenanceKind maintenance_kind(const ServerStatus& status);
std::string_view maintenance_kind_log(MaintenanceKind kind);

// The line to log when a new status changes the maintenance kind, if any.
std::optional<std::string> maintenance_change_log(const ServerStatus& previous, const ServerStatus& next);

// The last good status and whether the next failure is worth a log line.
class StatusFollower {
 public:
  // Applies one report in order; returns the line to log, if any.
  std::optional<std::string> apply(StatusEvent event);

  const ServerStatus& last() const { return last_; }
  // True while the last request succeeded (and before the first one).
  bool reachable() const { return reachable_; }
  // 5 s while a maintenance is known (countdowns move), else 30 s.
  std::chrono::seconds repaint_interval() const;

 private:
  ServerStatus last_{};
  bool reachable_ = true;
};

}  // namespace maintenance
