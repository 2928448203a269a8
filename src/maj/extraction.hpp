#pragma once
// Unpacking a verified game archive into its version folder. Nothing is
// written until every entry of the archive has been accepted.
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "maj/erreurs.hpp"
#include "maj/versions.hpp"

namespace maj {

namespace fs = std::filesystem;

// Where an entry lands inside the staging folder, or none when its name
// (backslashes already turned into slashes) could escape the folder or could
// not be a plain Windows file name.
std::optional<fs::path> entry_relative_path(std::string_view name);

// One Windows path component: length, forbidden characters, trailing dot or
// space, device names.
bool is_acceptable_file_name(std::string_view component);

// Refuses (path_too_long) a version whose files, at their place below
// `staging` with the longest temporary suffix the engine gives them, would be
// longer than `longest` UTF-16 units, or whose folders would leave no room
// for a short file name in them (Windows keeps 12 for that).
std::expected<void, UpdateError> check_path_lengths(const fs::path& staging, const std::vector<fs::path>& files,
                                                    const std::vector<fs::path>& folders, std::size_t longest);

// Extracts the archive into `staging` (created). Refusals happen before the
// staging folder exists.
std::expected<void, UpdateError> extract_archive(const fs::path& archive, const fs::path& staging);

// Written into the staging folder after the extraction, before the marker
// (the version's file list).
using KeepInStaging = std::function<std::expected<void, UpdateError>(const fs::path& staging)>;

// After the download: extracts into `versions\<v>.partiel`, checks the game's
// executable, marks the folder complete and renames it to `versions\<v>`.
// The archive is deleted in every case; a failure also deletes the staging
// folder so that the next installation starts afresh.
std::expected<void, UpdateError> install_archive(const fs::path& game_folder, const VersionNumber& version,
                                                 const fs::path& archive, const KeepInStaging& keep = {});

// The end shared by every road into a version folder: Velmora.exe at the
// root, the files pushed to the disk, the marker, the rename to
// `versions\<v>`. The staging folder is left to the caller on failure.
std::expected<void, UpdateError> finish_staging(const fs::path& game_folder, const VersionNumber& version,
                                                const fs::path& staging, const InstallHook& hook = {});

}  // namespace maj
