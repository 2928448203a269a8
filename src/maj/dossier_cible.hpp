#pragma once
// The checks a chosen game folder passes before anything starts, and the
// sizes written in their refusal texts.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "commun/langue.hpp"

namespace maj {

namespace fs = std::filesystem;

struct UpdatePlan;

inline constexpr std::uint64_t safety_margin = 104857600;  // 100 MiB
inline constexpr std::uint64_t space_needed_when_unknown = 2147483648;  // 2 GiB

// A picked folder that exists, is not empty and holds no installation gets
// the subfolder `Velmora`.
fs::path adjust_picked_folder(const fs::path& folder);

// Room for a download still to come plus its extraction (saturating).
// `remaining` and `total` count only when the archive's size is known.
std::uint64_t space_needed(bool size_known, std::uint64_t remaining, std::uint64_t total,
                           std::optional<std::uint64_t> taille);

// The same estimate with nothing downloaded yet; for a release that names
// its file list (streamed, no archive kept), the game's size plus the margin.
std::uint64_t space_needed_for_first_installation(const UpdatePlan& plan);

enum class FolderCheckKind {
  accepted,
  not_full_path,
  not_writable,
  not_enough_space,
  not_empty,       // raised by the move's own checks
  inside_current,  // raised by the move's own checks
  link_inside,     // the write test met a link or junction in the folder
};

struct FolderCheck {
  FolderCheckKind kind = FolderCheckKind::accepted;
  std::uint64_t needed = 0;  // not_enough_space only
  std::uint64_t free = 0;    // not_enough_space only
  bool operator==(const FolderCheck&) const = default;
};

// Creates the folder (it stays even when refused later), tries a write, then
// compares the free space with `needed`. Unknown free space is accepted.
FolderCheck check_target_folder(const fs::path& folder, std::uint64_t needed);

// Space available to the user on the volume of the nearest existing folder
// among `path` and its parents; none when unknown.
std::optional<std::uint64_t> free_space_near(const fs::path& path);

// The player's text for a refusal; none for accepted.
std::optional<commun::BilingualText> folder_check_text(const FolderCheck& check);

// "512 Mo" / "512 MB", "1,5 Go" / "1.5 GB".
std::string format_size(std::uint64_t bytes, commun::Langue language);
std::string format_size(std::uint64_t bytes);

}  // namespace maj
