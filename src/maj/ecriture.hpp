#pragma once
// Small records of the game folder written whole and pushed to the disk
// before they are renamed into place.
#include <filesystem>
#include <string>
#include <system_error>

namespace maj {

// Creates or truncates, writes, flushes to the disk; a crash after it cannot
// leave an empty record behind the rename that follows. A link (or a file
// with a second name) at `path` is refused (plateforme::is_link_refusal).
std::error_code write_synced(const std::filesystem::path& path, const std::string& bytes);

}  // namespace maj
