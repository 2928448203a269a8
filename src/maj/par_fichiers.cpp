// The update by files itself: the new list against the installed one,
// unchanged files copied, the others fetched, into a staging folder that a
// resumed update never trusts as it finds it.
#include "maj/par_fichiers.hpp"

#include <unordered_map>
#include <unordered_set>

#include "commun/langue.hpp"
#include "commun/utf8.hpp"
#include "journal/journal.hpp"
#include "maj/acces_fichiers.hpp"
#include "maj/extraction.hpp"
#include "maj/par_fichiers_commun.hpp"
#include "plateforme/chemins.hpp"
#include "plateforme/plateforme.hpp"

namespace maj {

using commun::fill;
using namespace by_files;

namespace {

// Both roads into a staging folder from a list: an update copies what it
// can from `installed`, a first installation (none) fetches everything.
std::expected<void, FetchError> fill_version(const fs::path& game_folder, const VersionNumber& version,
                                             const VersionNumber* installed, const std::string& archive_address,
                                             const SignedList& signed_list, const std::atomic<bool>& pause,
                                             const std::function<void(std::uint64_t, std::uint64_t)>& progress,
                                             const DownloadTiming& timing, const InstallHook& hook) {
  const fs::path installed_folder = installed ? version_folder(game_folder, *installed) : fs::path();
  std::optional<SignedList> kept;
  if (installed) {
    if (!is_complete(game_folder, *installed)) {
      return std::unexpected(road(fill("version installée {} incomplète", installed->text())));
    }
    auto read = read_kept_list(installed_folder, *installed);
    if (!read) return std::unexpected(road(fill("liste de la version installée {} : {}", installed->text(), read.error())));
    kept = std::move(*read);
  }

  const fs::path versions = game_folder / "versions";
  const fs::path staging = versions / (version.text() + ".partiel");
  for (const fs::path& folder : {versions, staging}) {
    if (auto link = plateforme::is_link(folder); link && *link) {
      return std::unexpected(plain(file_error_to_update_error(plateforme::path_to_utf8(folder), plateforme::link_refused_error())));
    }
  }
  std::error_code looked;
  bool resumed = fs::is_directory(staging, looked);
  if (resumed) {
    // Kept from an earlier try, but not trusted: a link, a junction, a device
    // or a FIFO left there would turn a write into one elsewhere.
    auto tree = plateforme::walk_real_tree(staging);
    if (!tree || tree->unexpected) {
      journal::log_line(fill("dossier de préparation {} : {}, repris de zéro", plateforme::path_to_utf8(staging),
                             tree ? fill("« {} » n'est ni un dossier ni un fichier ordinaire",
                                         plateforme::path_to_utf8(tree->unexpected->generic_string<fs::path::value_type>()))
                                  : tree.error().message()));
      if (auto error = remove_path_with_retries(staging)) {
        return std::unexpected(plain(file_error_to_update_error(plateforme::path_to_utf8(staging), error)));
      }
      resumed = false;
    }
  }
  const ListeFichiers& list = signed_list.list;
  {
    // Before any byte is fetched: the archive's road would refuse the same.
    std::vector<fs::path> files;
    for (const EntreeFichier& entry : list.fichiers) files.push_back(path_of(staging, entry.chemin));
    if (auto fits = check_path_lengths(fs::path(), files, {}, plateforme::longest_file_path()); !fits) {
      return std::unexpected(plain(fits.error()));
    }
  }
  if (auto error = create_folders(staging)) {
    return std::unexpected(plain(file_error_to_update_error(plateforme::path_to_utf8(staging), error)));
  }

  std::unordered_map<std::string, const EntreeFichier*> old_files;
  if (kept) {
    for (const EntreeFichier& entry : kept->list.fichiers) old_files.emplace(key_of(entry.chemin), &entry);
  }

  std::vector<FetchItem> to_fetch;
  std::vector<std::pair<const EntreeFichier*, const EntreeFichier*>> to_copy;  // new, old
  std::uint64_t room = 0;
  for (const EntreeFichier& entry : list.fichiers) {
    const fs::path target = path_of(staging, entry.chemin);
    if (target.empty()) return std::unexpected(road(fill("chemin refusé « {} »", entry.chemin)));
    // A resumed update keeps what it already wrote and checked.
    if (resumed && file_matches(target, entry, &pause)) continue;
    if (pause.load()) return std::unexpected(plain(UpdateError{UpdateErrorKind::paused, {}}));
    room += entry.taille;
    auto old = old_files.find(key_of(entry.chemin));
    if (old != old_files.end() && old->second->sha256 == entry.sha256 && old->second->taille == entry.taille) {
      to_copy.emplace_back(&entry, old->second);
    } else {
      to_fetch.push_back(FetchItem{&entry, target, game_folder});
    }
  }

  // Room for what is written (a clone may need none; counted anyway).
  constexpr std::uint64_t margin = 104857600;
  if (auto free = plateforme::free_space_for_user(staging); free && *free < room + margin) {
    return std::unexpected(plain(UpdateError{
        UpdateErrorKind::not_enough_space,
        fill("{} : {} octets libres, {} nécessaires", plateforme::path_to_utf8(staging), *free, room + margin),
        room + margin, *free}));
  }

  const std::uint64_t list_bytes = signed_list.text.size();
  const SpanShape shape = shape_for(to_fetch, list.tailleZip);
  std::uint64_t total = list_bytes + span_bytes(plan_spans(to_fetch, shape));
  std::uint64_t done_before = list_bytes;
  progress(done_before, total);
  if (auto fetched = fetch_entries(archive_address, to_fetch, pause,
                                   [&](std::uint64_t n) { progress(done_before + n, total); }, timing, shape, true);
      !fetched) {
    return fetched;
  }
  done_before = total;

  // Unchanged files: cloned or copied, then read back against their digest.
  // One damaged on the installed side is fetched instead.
  std::vector<FetchItem> damaged;
  for (const auto& [entry, old] : to_copy) {
    if (pause.load()) return std::unexpected(plain(UpdateError{UpdateErrorKind::paused, {}}));
    const fs::path source = path_of(installed_folder, old->chemin);
    const fs::path target = path_of(staging, entry->chemin);
    if (auto error = create_real_folders(game_folder, target.parent_path())) {
      return std::unexpected(plain(file_error_to_update_error(plateforme::path_to_utf8(target.parent_path()), error)));
    }
    // Copied beside, read back, then renamed over whatever stands at the
    // target: a link there is replaced, never written through.
    const fs::path beside = fs::path(target) += copy_suffix;
    std::error_code copied = with_file_retries([&]() -> std::error_code {
      if (auto cleared = plateforme::remove_tree_no_follow(beside)) return cleared;
      std::error_code error;
      // A FIFO or device there would hold the copy's opening forever.
      if (!fs::is_regular_file(fs::symlink_status(source, error))) return std::make_error_code(std::errc::invalid_argument);
      return plateforme::copy_file_replacing(source, beside);
    });
    if (!copied && file_matches(beside, *entry, &pause)) {
      copied = with_file_retries([&] { return plateforme::rename_replacing(beside, target); });
      if (!copied) continue;
    }
    (void)remove_path_with_retries(beside);
    if (pause.load()) return std::unexpected(plain(UpdateError{UpdateErrorKind::paused, {}}));
    if (copied && plateforme::classify_file_error(copied) != plateforme::FileErrorKind::other) {
      return std::unexpected(plain(file_error_to_update_error(plateforme::path_to_utf8(target), copied)));
    }
    damaged.push_back(FetchItem{entry, target, game_folder});
  }
  if (!damaged.empty()) {
    total += span_bytes(plan_spans(damaged));
    progress(done_before, total);
    if (auto fetched = fetch_entries(archive_address, damaged, pause,
                                     [&](std::uint64_t n) { progress(done_before + n, total); }, timing);
        !fetched) {
      return fetched;
    }
  }

  // A resumed staging folder may hold files of another list; the walk never
  // goes through a link, and one met now fails the update.
  if (resumed) {
    std::unordered_set<std::string> wanted;
    for (const EntreeFichier& entry : list.fichiers) wanted.insert(key_of(entry.chemin));
    auto tree = plateforme::walk_real_tree(staging);
    if (!tree || tree->unexpected) {
      const std::error_code error = tree ? plateforme::link_refused_error() : tree.error();
      return std::unexpected(plain(file_error_to_update_error(plateforme::path_to_utf8(staging), error)));
    }
    for (const fs::path& file : tree->files) {
      const std::string relative = plateforme::path_to_utf8(file.generic_string<fs::path::value_type>());
      if (wanted.contains(commun::fold_name_case(relative))) continue;
      if (auto error = remove_entry_with_retries((staging / file).parent_path(), file.filename())) {
        return std::unexpected(plain(file_error_to_update_error(plateforme::path_to_utf8(staging / file), error)));
      }
    }
  }
  for (const std::string& folder : list.dossiers) {
    std::string name = folder;
    while (name.ends_with('/') || name.ends_with('\\')) name.pop_back();
    const fs::path path = path_of(staging, name);
    if (path.empty()) return std::unexpected(road(fill("dossier refusé « {} »", folder)));
    if (auto error = create_folders(path)) {
      return std::unexpected(plain(file_error_to_update_error(plateforme::path_to_utf8(path), error)));
    }
  }
  if (auto kept_new = keep_list(staging, signed_list); !kept_new) return std::unexpected(plain(kept_new.error()));
  if (hook) hook(InstallStep::filled);
  if (auto finished = finish_staging(game_folder, version, staging, hook); !finished) {
    // Not the road's fault: the same end would fail after the full archive.
    return std::unexpected(plain(finished.error()));
  }
  return {};
}

}  // namespace

std::expected<void, FetchError> update_by_files(const fs::path& game_folder, const VersionNumber& version,
                                                const VersionNumber& installed, const std::string& archive_address,
                                                const SignedList& signed_list, const std::atomic<bool>& pause,
                                                const std::function<void(std::uint64_t, std::uint64_t)>& progress,
                                                const DownloadTiming& timing, const InstallHook& hook) {
  return fill_version(game_folder, version, &installed, archive_address, signed_list, pause, progress, timing, hook);
}

std::expected<void, FetchError> install_by_stream(const fs::path& game_folder, const VersionNumber& version,
                                                  const std::string& archive_address, const SignedList& signed_list,
                                                  const std::atomic<bool>& pause,
                                                  const std::function<void(std::uint64_t, std::uint64_t)>& progress,
                                                  const DownloadTiming& timing, const InstallHook& hook) {
  return fill_version(game_folder, version, nullptr, archive_address, signed_list, pause, progress, timing, hook);
}

}  // namespace maj
