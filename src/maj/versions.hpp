#pragma once
// Version numbers and the layout of a game folder. The retry rule of every
// file operation in it is in maj/acces_fichiers.hpp, included here for the callers.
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

#include "maj/acces_fichiers.hpp"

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

// The steps from a filled staging folder to the switch, in order, for the
// test hook below.
enum class InstallStep {
  filled,     // every file of the version in the staging folder, not yet on the disk
  flushed,    // those files and folders on the disk, no marker yet
  marked,     // .vmr-complet on the disk, still in the staging folder
  in_place,   // renamed to versions\<v>, and that on the disk
  recorded,   // the new actuelle.json beside the old one, on the disk
  switched,   // actuelle.json names the version; nothing cleaned up yet
};
// Tests only: called after each step (a test may stop the process there).
using InstallHook = std::function<void(InstallStep)>;
bool is_complete(const fs::path& game_folder, const VersionNumber& version);

struct EtatFichier {
  std::optional<std::string> version;
  std::optional<std::string> precedente;
};
// The text of actuelle.json; nothing when it is not a record.
std::optional<EtatFichier> parse_version_record(std::string_view text);
EtatFichier read_version_record(const fs::path& game_folder);
std::optional<VersionNumber> installed_version(const fs::path& game_folder);
std::optional<VersionNumber> previous_version(const fs::path& game_folder);

// Deletes a version folder (or any other entry of versions\), its marker
// first: an interrupted deletion leaves a folder that no longer says it is
// complete. A marker that cannot be removed leaves the whole folder in place.
std::error_code remove_version_folder(const fs::path& folder);

}  // namespace maj
