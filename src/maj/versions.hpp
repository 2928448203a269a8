#pragma once
// Version numbers, the layout of a game folder, and the retry rule of every
// file operation in it.
#include <array>
#include <chrono>
#include <compare>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace maj {

namespace fs = std::filesystem;

struct VersionNumber {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  std::uint32_t patch = 0;
  auto operator<=>(const VersionNumber&) const = default;
  std::string text() const;  // "1.10.0"
};

std::expected<VersionNumber, std::string> parse_version(std::string_view text);
bool is_newer_than_launcher(std::string_view text);

fs::path version_folder(const fs::path& game_folder, const VersionNumber& version);
bool is_complete(const fs::path& game_folder, const VersionNumber& version);

struct EtatFichier {
  std::optional<std::string> version;
  std::optional<std::string> precedente;
};
EtatFichier read_version_record(const fs::path& game_folder);
std::optional<VersionNumber> installed_version(const fs::path& game_folder);
std::optional<VersionNumber> previous_version(const fs::path& game_folder);

// Runs `operation` again after 0.5, 1.5, 3 and 5 s while it fails with a
// transient error; returns its last error (empty on success).
std::error_code with_file_retries(const std::function<std::error_code()>& operation);
std::error_code remove_path_with_retries(const fs::path& path);

inline constexpr std::array<std::chrono::milliseconds, 4> file_retry_waits{
    std::chrono::milliseconds(500), std::chrono::milliseconds(1500), std::chrono::milliseconds(3000),
    std::chrono::milliseconds(5000)};

// How the retry rule waits. The default sleeps; tests replace it so that a
// locked file does not cost them ten seconds.
using RetryWait = std::function<void(std::chrono::milliseconds)>;
std::error_code with_file_retries(const std::function<std::error_code()>& operation, const RetryWait& wait);
std::error_code remove_path_with_retries(const fs::path& path, const RetryWait& wait);

// Process-wide wait used by the overloads without one (an empty function
// restores the real sleep). For tests; set it before starting tasks.
void set_file_retry_wait(RetryWait wait);

}  // namespace maj
