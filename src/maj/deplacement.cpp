#include "maj/deplacement.hpp"

#include <exception>
#include <functional>
#include <limits>
#include <vector>

#include "commun/langue.hpp"
#include "journal/journal.hpp"
#include "maj/ecriture.hpp"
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

namespace {

// The version record is what makes a folder an installation: a copy gets it
// last, a deletion removes it first.
constexpr const char* record_name = "actuelle.json";

UpdateError file_failure(const fs::path& path, const std::error_code& error) {
  return file_error_to_update_error(text_of(path), error);
}

std::expected<void, UpdateError> flush_tree(const fs::path& folder) {
  if (auto error = with_file_retries([&] { return plateforme::flush_tree_to_disk(folder); })) {
    return std::unexpected(file_failure(folder, error));
  }
  return {};
}

std::expected<void, UpdateError> flush_folder(const fs::path& folder) {
  if (auto error = with_file_retries([&] { return plateforme::flush_folder_to_disk(folder); })) {
    return std::unexpected(file_failure(folder, error));
  }
  return {};
}

// copy_tree, leaving out the entry `skipped` of the top folder, with a call
// after each file.
std::expected<void, UpdateError> copy_entries(const fs::path& from, const fs::path& to, const fs::path& skipped,
                                              const std::function<void()>& after_file) {
  if (auto error = create_folders_with_retries(to)) return std::unexpected(file_failure(to, error));
  std::error_code error;
  fs::directory_iterator it(from, error);
  if (error) return std::unexpected(file_failure(from, error));
  for (; it != fs::directory_iterator(); it.increment(error)) {
    if (error) break;
    if (!skipped.empty() && it->path().filename() == skipped) continue;
    const fs::path target = to / it->path().filename();
    std::error_code looked;
    const fs::file_status status = it->symlink_status(looked);
    if (!looked && status.type() == fs::file_type::directory) {
      if (auto copied = copy_entries(it->path(), target, {}, after_file); !copied) return copied;
      continue;
    }
    if (auto failed = with_file_retries([&] { return plateforme::copy_file_replacing(it->path(), target); })) {
      return std::unexpected(file_failure(target, failed));
    }
    if (after_file) after_file();
  }
  if (error) return std::unexpected(file_failure(from, error));
  return {};
}

// The game copied into `to`, on the disk, the version record last and on the
// disk too: until the record is there, `to` is no installation.
std::expected<void, UpdateError> copy_game(const fs::path& from, const fs::path& to, const MoveHook& hook) {
  auto step_done = [&](MoveStep step) {
    if (hook) hook(step);
  };
  if (auto copied = copy_entries(from, to, record_name, [&] { step_done(MoveStep::copying); }); !copied) {
    return copied;
  }
  step_done(MoveStep::copied);
  if (auto flushed = flush_tree(to); !flushed) return flushed;
  const fs::path record = from / record_name;
  std::error_code looked;
  if (fs::exists(record, looked) || looked) {
    auto bytes = read_whole_file(record);
    if (!bytes) return std::unexpected(file_failure(record, bytes.error()));
    const fs::path copy = to / record_name;
    if (auto error = with_file_retries([&] { return write_synced(copy, *bytes); })) {
      return std::unexpected(file_failure(copy, error));
    }
    if (auto flushed = flush_folder(to); !flushed) return flushed;
  }
  step_done(MoveStep::flushed);
  return {};
}

// The record first, and that on the disk, then the version markers: a folder
// whose deletion stops half-way is never taken for an installation.
std::error_code remove_old_folder(const fs::path& folder, const MoveHook& hook) {
  if (auto error = remove_path_with_retries(folder / record_name)) return error;
  if (auto error = with_file_retries([&] { return plateforme::flush_folder_to_disk(folder); })) return error;
  std::error_code error;
  const fs::path versions = folder / "versions";
  if (fs::symlink_status(versions, error).type() == fs::file_type::directory) {
    std::vector<fs::path> markers;
    for (fs::directory_iterator it(versions, error); !error && it != fs::directory_iterator(); it.increment(error)) {
      markers.push_back(it->path() / ".vmr-complet");
    }
    if (error) return error;
    for (const fs::path& marker : markers) {
      if (fs::symlink_status(marker, error).type() == fs::file_type::not_found) continue;
      if (auto failed = remove_path_with_retries(marker)) return failed;
    }
  }
  if (hook) hook(MoveStep::deleting);
  return remove_path_with_retries(folder);
}

}  // namespace

std::expected<void, UpdateError> copy_tree(const fs::path& from, const fs::path& to) {
  return copy_entries(from, to, {}, {});
}

fs::path move_staging_folder(const fs::path& new_folder) {
  fs::path name = new_folder.filename();
  if (name.empty()) name = new_folder.parent_path().filename();
  return new_folder.parent_path() / plateforme::path_from_utf8("." + text_of(name) + ".vmr-deplacement");
}

std::expected<fs::path, UpdateError> move_game_folder(const fs::path& old_folder, const fs::path& new_folder,
                                                      const RecordGameFolder& record, const MoveHook& hook) {
  auto step_done = [&](MoveStep step) {
    if (hook) hook(step);
  };
  // The new folder is named in launcher.json before the old one loses
  // anything; when it cannot be, the old folder stays whole.
  auto record_then_delete = [&](bool delete_old) {
    std::string refusal;
    if (record) {
      if (auto recorded = record(new_folder); !recorded) {
        log_line(fill("launcher.json non enregistré : {}", recorded.error()));
        refusal = recorded.error();
      } else {
        step_done(MoveStep::recorded);
      }
    }
    if (!delete_old) return;
    if (refusal.empty()) {
      if (auto error = remove_old_folder(old_folder, hook)) refusal = error.message();
    }
    if (!refusal.empty()) log_line(fill("ancien dossier {} non supprimé : {}", text_of(old_folder), refusal));
  };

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
      return std::unexpected(file_failure(new_folder.parent_path(), error));
    }
  }
  if (!kept_empty_folder) {
    const std::error_code renamed =
        with_file_retries([&] { return plateforme::rename_replacing(old_folder, new_folder); });
    if (!renamed) {
      log_line(fill("installation déplacée (renommage) : {} → {}", text_of(old_folder), text_of(new_folder)));
      // The rename on the disk before launcher.json names the new folder.
      (void)with_file_retries([&] { return plateforme::flush_folder_to_disk(new_folder.parent_path()); });
      step_done(MoveStep::renamed);
      record_then_delete(false);
      return new_folder;
    }
    if (plateforme::classify_file_error(renamed) != plateforme::FileErrorKind::other_volume) {
      return std::unexpected(file_error_to_update_error(
          fill("déplacement de {} vers {}", text_of(old_folder), text_of(new_folder)), renamed));
    }
  }

  if (kept_empty_folder) {
    // Nothing can be renamed over this folder: the copy goes straight in,
    // still with its record last.
    if (auto copied = copy_game(old_folder, new_folder, hook); !copied) {
      // A folder that was there before is left, empty, as it was.
      std::vector<fs::path> made;
      for (fs::directory_iterator it(new_folder, ignored); !ignored && it != fs::directory_iterator();
           it.increment(ignored)) {
        made.push_back(it->path());
      }
      for (const fs::path& entry : made) (void)remove_path_with_retries(entry);
      return std::unexpected(copied.error());
    }
    step_done(MoveStep::renamed);
  } else {
    // What an earlier, interrupted move to this folder left is removed first.
    const fs::path staging = move_staging_folder(new_folder);
    if (auto error = remove_path_with_retries(staging)) return std::unexpected(file_failure(staging, error));
    auto placed = [&]() -> std::expected<void, UpdateError> {
      if (auto copied = copy_game(old_folder, staging, hook); !copied) return copied;
      if (auto error = with_file_retries([&] { return plateforme::rename_replacing(staging, new_folder); })) {
        return std::unexpected(file_failure(new_folder, error));
      }
      return flush_folder(new_folder.parent_path());
    }();
    if (!placed) {
      // Nothing half-copied stays behind; the game is whole where it was.
      (void)remove_path_with_retries(staging);
      return std::unexpected(placed.error());
    }
    step_done(MoveStep::renamed);
  }
  log_line(fill("installation copiée : {} → {}", text_of(old_folder), text_of(new_folder)));
  record_then_delete(true);
  return new_folder;
}

void move_installation(fs::path old_folder, fs::path new_folder, commun::Sender<UpdateEvent> sender,
                       commun::RepaintHandle repaint, RecordGameFolder record) {
  const plateforme::StayAwake awake;  // no sleep while the task runs
  MoveFinished finished;
  try {
    auto moved = move_game_folder(old_folder, new_folder, record);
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
