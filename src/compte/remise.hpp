#pragma once
// The session handoff file: its name, its protected record, and the shared
// secret text that the launcher and the game both use to open it.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace compte {

namespace fs = std::filesystem;

// The fixed 19-byte entropy given to the user-data protection, identical in
// the launcher and the game.
inline constexpr std::string_view handoff_entropy = "velmora-remise-v1.0";
static_assert(handoff_entropy.size() == 19);

inline constexpr std::uint64_t handoff_format_version = 1;
inline constexpr std::int64_t handoff_lifetime_seconds = 60;

struct HandoffRecord {
  std::uint64_t version = handoff_format_version;
  std::string jeton;
  std::int64_t expiration = 0;
};

// <data folder>/remise
fs::path handoff_folder(const fs::path& data_folder);

// 32 lower-case hex digits then ".remise": 39 bytes, nothing else.
bool is_handoff_file_name(std::string_view name);

// {"version":1,"jeton":…,"expiration":…}, compact.
std::string handoff_record_text(const HandoffRecord& record);
// Strict: the three keys with their types, no repeated key, nothing after.
std::expected<HandoffRecord, std::string> read_handoff_record(std::string_view text);

std::span<const unsigned char> handoff_entropy_bytes();

// Reads, unprotects and parses one handoff file (a size bound keeps a stray
// large file from being read whole).
std::expected<HandoffRecord, std::string> open_handoff_file(const fs::path& path);

}  // namespace compte
