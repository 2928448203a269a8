/*
 * Checks a folder the player picked for the game and turns a refusal into player texts.
 * adjust_picked_folder decides whether a subfolder is appended. space_needed and
 * space_needed_for_first_installation estimate the bytes needed with arithmetic that stops at the
 * uint64 maximum instead of wrapping. check_target_folder creates the folder, writes and removes a
 * probe file, then compares free_space_near's answer with the need. folder_check_text and
 * format_size render the resulting FolderCheck in French and English.
 */
#include "maj/dossier_cible.hpp"

#include <cerrno>
#include <cstdio>
#include <limits>

#include "journal/journal.hpp"
#include "maj/manifeste.hpp"
#include "maj/versions.hpp"
#include "plateforme/plateforme.hpp"

namespace maj {

namespace {

constexpr std::uint64_t mebibyte = 1048576;
constexpr std::uint64_t gibibyte = 1073741824;

// Gives the maximum when a + b would pass it; for example max - 5 plus 10 gives max, not 4.
std::uint64_t add_saturating(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// Same for a product; `factor` is a divisor here, so it must not be 0 (the callers pass 2 and 3).
std::uint64_t times_saturating(std::uint64_t a, std::uint64_t factor) {
  return a > std::numeric_limits<std::uint64_t>::max() / factor ? std::numeric_limits<std::uint64_t>::max()
                                                                  : a * factor;
}

// An errno of 0 becomes EIO, so a failed call never yields an empty error_code that reads as
// success.
std::error_code last_errno() { return {errno != 0 ? errno : EIO, std::generic_category()}; }

// Returns the first error of open, write or close. A close error is kept only when the write
// succeeded. The file is opened without following a link at its name.
std::error_code write_probe(const fs::path& path) {
  auto opened = plateforme::open_file_no_follow(path, "wb");
  if (!opened) return opened.error();
  std::FILE* file = *opened;
  std::error_code error;
  // errno is cleared before each call so that last_errno reports that call's failure and not an
  // older one.
  errno = 0;
  if (std::fwrite("essai", 1, 5, file) != 5) error = last_errno();
  errno = 0;
  if (std::fclose(file) != 0 && !error) error = last_errno();
  return error;
}

}  // namespace

// Keeps the folder as it is when it does not exist, lists as empty, or holds an installed version.
// Any other listing error, such as access denied, falls through to installed_version and then gets
// the subfolder.
fs::path adjust_picked_folder(const fs::path& folder) {
  std::error_code error;
  fs::directory_iterator it(folder, error);
  if (error == std::errc::no_such_file_or_directory) return folder;
  if (!error && it == fs::directory_iterator()) return folder;
  if (installed_version(folder)) return folder;
  return folder / "Velmora";
}

// With the archive size known: remaining + (taille, or else 3 × total) + margin. For example
// remaining 200 MiB, total 300 MiB and no taille give 200 + 900 + 100 = 1200 MiB. Without it: 2 ×
// taille + margin, or the fixed 2 GiB when taille is absent too.
std::uint64_t space_needed(bool size_known, std::uint64_t remaining, std::uint64_t total,
                           std::optional<std::uint64_t> taille) {
  if (size_known) {
    return add_saturating(add_saturating(remaining, taille ? *taille : times_saturating(total, 3)), safety_margin);
  }
  if (taille) return add_saturating(times_saturating(*taille, 2), safety_margin);
  return space_needed_when_unknown;
}

std::uint64_t space_needed_for_first_installation(const UpdatePlan& plan) {
  // A release with its file list streams into place: no archive on the disk.
  // Should the list fail, the archive road checks its own estimate again.
  if (plan.manifest.fichiers && plan.manifest.taille) return add_saturating(*plan.manifest.taille, safety_margin);
  // Nothing is downloaded yet, so the whole archive size stands for both `remaining` and `total`.
  return space_needed(plan.zip_size_known, plan.zip_size, plan.zip_size, plan.manifest.taille);
}

std::optional<std::uint64_t> free_space_near(const fs::path& path) {
  fs::path probe = path;
  for (;;) {
    std::error_code error;
    if (fs::is_directory(probe, error)) {
      auto free = plateforme::free_space_for_user(probe);
      if (!free) return std::nullopt;
      return *free;
    }
    // A bare root, or a path that is its own parent, ends the climb with no answer instead of
    // looping forever.
    if (!probe.has_relative_path() || probe.parent_path() == probe) return std::nullopt;
    probe = probe.parent_path();
  }
}

FolderCheck check_target_folder(const fs::path& folder, std::uint64_t needed) {
  // Empty or relative paths are refused before anything is created on the disk.
  if (folder.empty() || !folder.is_absolute()) return {FolderCheckKind::not_full_path};

  auto refuse_write = [&](const std::error_code& error) {
    journal::log_line(commun::fill("dossier {} non accessible en écriture : {}", plateforme::path_to_utf8(folder), error.message()));
    return FolderCheck{FolderCheckKind::not_writable};
  };
  // The folder is created before the write test and is left in place when a later step refuses it.
  std::error_code created = with_file_retries([&]() -> std::error_code {
    std::error_code error;
    fs::create_directories(folder, error);
    return error;
  });
  if (created) return refuse_write(created);
  const fs::path probe = folder / ".vmr-essai-ecriture";
  if (auto error = with_file_retries([&] { return write_probe(probe); })) {
    // The probe was opened without following links, so this refusal means a link or junction sits
    // at the probe's name inside the folder.
    if (plateforme::is_link_refusal(error)) {
      journal::log_line(commun::fill("dossier {} refusé : {} est un lien ou une jonction", plateforme::path_to_utf8(folder),
                                     plateforme::path_to_utf8(probe)));
      return FolderCheck{FolderCheckKind::link_inside};
    }
    return refuse_write(error);
  }
  // A probe that cannot be removed also refuses the folder as not writable.
  if (auto error = with_file_retries([&]() -> std::error_code {
        std::error_code removed;
        fs::remove(probe, removed);
        return removed;
      })) {
    return refuse_write(error);
  }

  // Unknown free space passes. Only a known amount below `needed` refuses, and both numbers are
  // carried for the refusal text.
  if (auto free = free_space_near(folder); free && *free < needed) {
    journal::log_line(commun::fill("dossier {} : {} octets libres, {} nécessaires", plateforme::path_to_utf8(folder), *free, needed));
    return {FolderCheckKind::not_enough_space, needed, *free};
  }
  return {FolderCheckKind::accepted};
}

std::string format_size(std::uint64_t bytes, commun::Langue language) {
  const bool french = language == commun::Langue::fr;
  // Gigabytes start at 1000 MiB rather than 1024, so that four-digit megabyte counts are not
  // shown. 1000 MiB is 0.977 GiB and prints as "1.0 GB".
  if (bytes / mebibyte >= 1000) {
    std::string number = commun::fill("{:.1f}", static_cast<double>(bytes) / static_cast<double>(gibibyte));
    if (french) {
      for (char& c : number)
        if (c == '.') c = ',';
    }
    return number + (french ? " Go" : " GB");
  }
  // Below that threshold the count is in MiB rounded up: 1 byte shows "1 MB", and 0 shows "0 MB".
  const std::uint64_t mib = bytes / mebibyte + (bytes % mebibyte != 0 ? 1 : 0);
  return commun::fill("{}{}", mib, french ? " Mo" : " MB");
}

std::string format_size(std::uint64_t bytes) { return format_size(bytes, commun::current_language()); }

// Gives none for accepted, and for any value outside the listed kinds.
std::optional<commun::BilingualText> folder_check_text(const FolderCheck& check) {
  switch (check.kind) {
    case FolderCheckKind::accepted:
      return std::nullopt;
    case FolderCheckKind::not_full_path:
      return commun::BilingualText{"Choisissez un dossier complet, par exemple C:\\Jeux\\Velmora.",
                                   "Choose a full folder path, for example C:\\Games\\Velmora."};
    case FolderCheckKind::not_writable:
      return commun::BilingualText{
          "Ce dossier n'est pas accessible en écriture sans droits administrateur (c'est le cas de Program Files). "
          "Choisissez un autre dossier, par exemple le dossier proposé.",
          "This folder cannot be written to without administrator rights (Program Files is one of them). "
          "Choose another folder, for example the suggested one."};
    case FolderCheckKind::not_enough_space:
      return commun::BilingualText{
          commun::fill("Pas assez de place sur ce disque : il faut {} libres, il en reste {}. Libérez de la place ou "
                       "choisissez un autre disque.",
                       format_size(check.needed, commun::Langue::fr), format_size(check.free, commun::Langue::fr)),
          commun::fill("Not enough space on this disk: {} must be free, {} are left. Free up some space or choose "
                       "another disk.",
                       format_size(check.needed, commun::Langue::en), format_size(check.free, commun::Langue::en))};
    case FolderCheckKind::not_empty:
      return commun::BilingualText{"Ce dossier contient déjà d'autres fichiers. Choisissez un dossier vide.",
                                   "This folder already contains other files. Choose an empty folder."};
    case FolderCheckKind::link_inside:
      return commun::BilingualText{
          "Ce dossier contient un lien vers un autre emplacement (lien symbolique ou jonction) là où le launcher "
          "écrit. Supprimez ce lien ou choisissez un autre dossier.",
          "This folder contains a link to another place (a symbolic link or junction) where the launcher writes. "
          "Remove that link or choose another folder."};
    case FolderCheckKind::inside_current:
      return commun::BilingualText{"Choisissez un dossier en dehors du dossier actuel du jeu.",
                                   "Choose a folder outside the game's current folder."};
  }
  return std::nullopt;
}

}  // namespace maj
