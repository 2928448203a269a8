#pragma once
// Making a complete version current: one rename of actuelle.json, then the
// clean-up of every other version folder.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "maj/erreurs.hpp"
#include "maj/versions.hpp"

namespace maj {

namespace fs = std::filesystem;

// The record as written: two-space indentation, both keys, no final newline.
std::string version_record_text(const EtatFichier& record);

// Clean-up failures are logged and never make the switch fail.
std::expected<void, UpdateError> switch_to_version(const fs::path& game_folder, const VersionNumber& version,
                                                   const InstallHook& hook = {});

}  // namespace maj
