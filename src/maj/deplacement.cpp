#include "maj/deplacement.hpp"

#include <exception>
#include <limits>
#include <vector>

#include "commun/langue.hpp"
#include "journal/journal.hpp"
#include "maj/versions.hpp"
#include "plateforme/plateforme.hpp"

namespace maj {

using commun::fill;
using journal::log_line;

namespace {

std::string text_of(const fs::path& path) { return plateforme::path_to_utf8(path); }

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// Components of a lower-cased full path, without empty or "." parts.
std::vector<std::string> lowered_components(const fs::path& path) {
  std::vector<std::string> out;
  for (const fs::path& part : path.lexically_normal()) {
    std::string text = text_of(part);
    if (text.empty() || text == ".") continue;
    out.push_back(plateforme::lower_case_text(text));
  }
  return out;
}

std::error_code create_folders_with_retries(const fs::path& folder) {
  return with_file_retries([&] {
    std::error_code error;
    fs::create_directories(folder, error);
    return error;
  });
}

}  // namespace

std::uint64_t folder_size(const fs::path& folder) {
  std::uint64_t total = 0;
  std::error_code error;
  fs::directory_iterator it(folder, error);
  if (error) return 0;
  for (; it != fs::directory_iterator(); it.increment(error)) {
    if (error) break;
    std::error_code looked;
    const fs::file_status status = it->symlink_status(looked);
    if (looked) continue;
    if (status.type() == fs::file_type::directory) {
      total = saturating_add(total, folder_size(it->path()));
    } else if (status.type() == fs::file_type::symlink) {
      // A link counts by its own length, not by what it points at.
      const std::size_t length = fs::read_symlink(it->path(), looked).native().size();
      if (!looked) total = saturating_add(total, length);
    } else {
      const std::uintmax_t size = it->file_size(looked);
      if (!looked) total = saturating_add(total, size);
    }
  }
  return total;
}

std::uint64_t space_needed_for_move(const fs::path& game_folder) {
  return saturating_add(folder_size(game_folder), safety_margin);
}

bool folders_overlap(const fs::path& a, const fs::path& b) {
  const auto first = lowered_components(a);
  const auto second = lowered_components(b);
  const std::size_t common = std::min(first.size(), second.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (first[i] != second[i]) return false;
  }
  return true;
}

MoveCheck check_move(const fs::path& game_folder, const fs::path& target) {
  using Outcome = MoveCheck::Outcome;
  if (target == game_folder) return {Outcome::same_folder, {}};
  if (installed_version(target)) return {Outcome::adopt, {}};
  if (target.empty() || !target.is_absolute()) return {Outcome::refused, {FolderCheckKind::not_full_path}};
  if (folders_overlap(game_folder, target)) return {Outcome::refused, {FolderCheckKind::inside_current}};
  std::error_code error;
  if (fs::exists(target, error) || error) {
    // A folder that cannot be listed counts as not empty.
    fs::directory_iterator it(target, error);
    if (error || it != fs::directory_iterator()) return {Outcome::refused, {FolderCheckKind::not_empty}};
  }
  FolderCheck check = check_target_folder(target, space_needed_for_move(game_folder));
  if (check.kind != FolderCheckKind::accepted) return {Outcome::refused, check};
  return {Outcome::accepted, {}};
}

std::expected<void, UpdateError> copy_tree(const fs::path& from, const fs::path& to) {
  if (auto error = create_folders_with_retries(to)) {
    return std::unexpected(file_error_to_update_error(text_of(to), error));
  }
  std::error_code error;
  fs::directory_iterator it(from, error);
  if (error) return std::unexpected(file_error_to_update_error(text_of(from), error));
  for (; it != fs::directory_iterator(); it.increment(error)) {
    if (error) break;
    const fs::path target = to / it->path().filename();
    std::error_code looked;
    const fs::file_status status = it->symlink_status(looked);
    if (!looked && status.type() == fs::file_type::directory) {
      if (auto copied = copy_tree(it->path(), target); !copied) return copied;
      continue;
    }
    if (auto failed = with_file_retries([&] { return plateforme::copy_file_replacing(it->path(), target); })) {
      return std::unexpected(file_error_to_update_error(text_of(target), failed));
    }
  }
  if (error) return std::unexpected(file_error_to_update_error(text_of(from), error));
  return {};
}

std::expected<fs::path, UpdateError> move_game_folder(const fs::path& old_folder, const fs::path& new_folder) {
  std::error_code ignored;
  // An empty folder goes away so that the rename can make it. One that stays
  // (the root of a mounted disk, which nothing can remove or rename over) is
  // filled by a copy instead: the rename would only fail, after its retries.
  bool kept_empty_folder = false;
  if (fs::is_directory(new_folder, ignored)) {
    fs::remove(new_folder, ignored);
    kept_empty_folder = fs::is_directory(new_folder, ignored);
  }

  if (new_folder.has_parent_path() && !kept_empty_folder) {
    if (auto error = create_folders_with_retries(new_folder.parent_path())) {
      return std::unexpected(file_error_to_update_error(text_of(new_folder.parent_path()), error));
    }
  }
  if (!kept_empty_folder) {
    const std::error_code renamed =
        with_file_retries([&] { return plateforme::rename_replacing(old_folder, new_folder); });
    if (!renamed) {
      log_line(fill("installation déplacée (renommage) : {} → {}", text_of(old_folder), text_of(new_folder)));
      return new_folder;
    }
    if (plateforme::classify_file_error(renamed) != plateforme::FileErrorKind::other_volume) {
      return std::unexpected(file_error_to_update_error(
          fill("déplacement de {} vers {}", text_of(old_folder), text_of(new_folder)), renamed));
    }
  }
  if (auto copied = copy_tree(old_folder, new_folder); !copied) {
    // Nothing half-copied stays behind; the game is whole where it was. A
    // folder that was there before is left, empty, as it was.
    if (kept_empty_folder) {
      std::vector<fs::path> made;
      for (fs::directory_iterator it(new_folder, ignored); !ignored && it != fs::directory_iterator();
           it.increment(ignored)) {
        made.push_back(it->path());
      }
      for (const fs::path& entry : made) (void)remove_path_with_retries(entry);
    } else {
      (void)remove_path_with_retries(new_folder);
    }
    return std::unexpected(copied.error());
  }
  log_line(fill("installation copiée : {} → {}", text_of(old_folder), text_of(new_folder)));
  if (auto error = remove_path_with_retries(old_folder)) {
    log_line(fill("ancien dossier {} non supprimé : {}", text_of(old_folder), error.message()));
  }
  return new_folder;
}

void move_installation(fs::path old_folder, fs::path new_folder, commun::Sender<UpdateEvent> sender,
                       commun::RepaintHandle repaint) {
  const plateforme::StayAwake awake;  // no sleep while the task runs
  MoveFinished finished;
  try {
    auto moved = move_game_folder(old_folder, new_folder);
    if (moved) {
      finished.result = *moved;
    } else {
      finished.result = std::unexpected(present_failure(FailingTask::move, moved.error()).explanation);
    }
  } catch (const std::exception& e) {
    finished.result = std::unexpected(
        present_failure(FailingTask::move, UpdateError{UpdateErrorKind::cannot_write, e.what()}).explanation);
  }
  (void)sender.send(UpdateEvent{std::move(finished)});
  repaint.request_repaint();
}

}  // namespace maj
