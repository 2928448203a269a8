#pragma once
// The launcher's one log: French lines, UTC timestamps, every line scrubbed of
// server addresses, rotated at 512 KiB with one old copy.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace journal {

// Only the first call has an effect; until then log_line writes nothing.
void set_log_path(const std::filesystem::path& path);

// Writes one line; never fails, callable from any thread.
void log_line(std::string_view message);

// Replaces every token that looks like a server address with "[adresse]".
std::string redact_addresses(std::string_view text);

// The second-level label of the production host, scrubbed wherever it appears.
inline constexpr std::string_view production_label = "velmora-online";

// `YYYY-MM-DD HH:MM:SS` for seconds since the Unix epoch (UTC, proleptic Gregorian).
std::string format_timestamp(std::int64_t seconds_since_epoch);

// Writes one line to a given log file with the rotation rule; the building
// block of log_line, exposed so that tests use their own files.
void append_line(const std::filesystem::path& log_path, std::string_view message, std::int64_t seconds_since_epoch);

inline constexpr std::uintmax_t rotation_threshold = 524287;  // rotate above this size

}  // namespace journal
