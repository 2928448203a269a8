// "Vérifier les fichiers": the installed version hashed against its kept
// list, then the missing and changed files fetched into place.
#include "maj/par_fichiers.hpp"

#include <algorithm>
#include <unordered_set>

#include "commun/langue.hpp"
#include "commun/utf8.hpp"
#include "config/config.hpp"
#include "journal/journal.hpp"
#include "maj/par_fichiers_commun.hpp"
#include "plateforme/plateforme.hpp"

namespace maj {

using commun::fill;
using namespace by_files;

// Hashes every entry of the installed version's kept list. An entry with no file at its path goes
// to missing. An entry whose file does not match its listed content goes to changed. The files
// found on disk but not listed become extras. Progress counts hashed bytes against the sum of the
// listed sizes.
std::expected<VerifyReport, VerifyError> verify_game(const fs::path& game_folder, const std::atomic<bool>& pause,
                                                     const std::function<void(std::uint64_t, std::uint64_t)>& progress) {
  auto installed = installed_version(game_folder);
  // installed_version gives nothing when actuelle.json is unreadable, or when it names a version
  // whose folder has no marker.
  if (!installed) return std::unexpected(VerifyError{VerifyFailure::not_installed, UpdateError{UpdateErrorKind::cannot_write, "aucune version installée"}});
  const fs::path folder = version_folder(game_folder, *installed);
  auto kept = read_kept_list(folder, *installed);
  if (!kept) {
    return std::unexpected(VerifyError{VerifyFailure::no_list,
                                       UpdateError{UpdateErrorKind::invalid_update,
                                                   fill("version {} : {}", installed->text(), kept.error())}});
  }
  VerifyReport report{*installed, {}, {}, {}};
  std::uint64_t total = 0;
  // The total is the sum of the listed sizes. Each hashed byte adds to done, and done is clamped
  // with min when reported: a changed file can be longer than its entry, which would otherwise
  // push the figure past 100 %.
  for (const EntreeFichier& entry : kept->list.fichiers) total += entry.taille;
  std::uint64_t done = 0;
  progress(0, total);
  std::unordered_set<std::string> listed;
  for (const EntreeFichier& entry : kept->list.fichiers) {
    if (pause.load()) return std::unexpected(VerifyError{VerifyFailure::error, UpdateError{UpdateErrorKind::paused, {}}});
    // This key set is later matched against fold_name_case of each path found on disk, so extras
    // are judged by that folded key.
    listed.insert(key_of(entry.chemin));
    const fs::path path = path_of(folder, entry.chemin);
    std::error_code error;
    // The link is not followed: a link at the path counts as present and is judged by
    // file_matches. A status that fails without not_found is judged the same way.
    const auto status = fs::symlink_status(path, error);
    if (status.type() == fs::file_type::not_found) {
      report.missing.push_back(entry.chemin);
    } else if (!file_matches(path, entry, &pause, [&](std::uint64_t n) {
                 done += n;
                 progress(std::min(done, total), total);
               })) {
      // A pause can stop the hash part way, so a failed match right after a pause is not recorded
      // as a changed file.
      if (pause.load()) return std::unexpected(VerifyError{VerifyFailure::error, UpdateError{UpdateErrorKind::paused, {}}});
      report.changed.push_back(entry.chemin);
    }
  }
  // Extras are only reported: a walk that stops at a link lists what it saw.
  if (auto tree = plateforme::walk_real_tree(folder)) {
    for (const fs::path& file : tree->files) {
      // The generic form uses '/' separators, the same form as the names compared just below.
      const std::string relative = plateforme::path_to_utf8(file.generic_string<fs::path::value_type>());
      // The marker, the kept list and its signature belong to the version folder itself, so they
      // are never reported as extras.
      if (relative == ".vmr-complet" || relative == kept_list_name || relative == kept_signature_name) continue;
      if (!listed.contains(commun::fold_name_case(relative))) report.extra.push_back(relative);
    }
  }
  std::sort(report.extra.begin(), report.extra.end());
  // Closes at the full total even when the counted bytes fell short, for example when some files
  // were missing and never hashed.
  progress(total, total);
  return report;
}

// Fetches again every listed entry that the report names as missing or changed. The kept list is
// read again from disk. An intact report returns success before any network use.
std::expected<void, UpdateError> repair_game(const fs::path& game_folder, const std::string& update_address,
                                             const VerifyReport& report, const std::atomic<bool>& pause,
                                             const std::function<void(std::uint64_t, std::uint64_t)>& progress,
                                             const DownloadTiming& timing) {
  if (report.intact()) return {};
  const fs::path folder = version_folder(game_folder, report.version);
  auto kept = read_kept_list(folder, report.version);
  if (!kept) {
    return std::unexpected(UpdateError{UpdateErrorKind::invalid_update, fill("version {} : {}", report.version.text(), kept.error())});
  }
  // An absolute archive_url is used as it is; any other is appended to the update address.
  const std::string address = net::join_address(update_address, kept->archive_url);
  if (auto refusal = config::check_address(address)) return std::unexpected(UpdateError{UpdateErrorKind::unexpected_answer, *refusal});
  std::unordered_set<std::string> wanted;
  // Missing and changed names are merged by key_of, so an entry named in both lists is fetched
  // once.
  for (const std::string& name : report.missing) wanted.insert(key_of(name));
  for (const std::string& name : report.changed) wanted.insert(key_of(name));
  std::vector<FetchItem> items;
  for (const EntreeFichier& entry : kept->list.fichiers) {
    // Each item points into kept->list, so kept must outlive fetch_entries below.
    if (wanted.contains(key_of(entry.chemin))) items.push_back(FetchItem{&entry, path_of(folder, entry.chemin), game_folder});
  }
  // The total is the size of the archive ranges planned for these items, so progress counts
  // downloaded bytes, not file sizes.
  const std::uint64_t total = span_bytes(plan_spans(items));
  progress(0, total);
  auto fetched = fetch_entries(address, items, pause, [&](std::uint64_t n) { progress(n, total); }, timing);
  if (!fetched) {
    // An archive that is no longer served becomes version_withdrawn, and a road failure becomes
    // invalid_update. Any other error, a pause among them, is passed on as it is.
    if (fetched.error().archive_gone) {
      return std::unexpected(UpdateError{UpdateErrorKind::version_withdrawn,
                                         fill("réparation impossible : l'archive de la version {} n'est plus servie ({})",
                                              report.version.text(), fetched.error().error.detail)});
    }
    if (fetched.error().road) {
      return std::unexpected(UpdateError{UpdateErrorKind::invalid_update, fill("réparation impossible : {}", fetched.error().error.detail)});
    }
    return std::unexpected(fetched.error().error);
  }
  return {};
}

// Runs a check and then, if needed, a repair, sending each phase and progress event and asking for
// a repaint each time. The system stays awake while it runs. After the try block it sends one
// InstallFinished, whose outcome is the version, a pause or failure texts. A null pause flag is
// replaced by one that is never set.
void run_verification_task(fs::path game_folder, std::string update_address, std::shared_ptr<std::atomic<bool>> pause,
                           commun::Sender<UpdateEvent> sender, commun::RepaintHandle repaint, DownloadTiming timing) {
  const plateforme::StayAwake awake;
  if (!pause) pause = std::make_shared<std::atomic<bool>>(false);
  auto send = [&](UpdateEvent event) {
    (void)sender.send(std::move(event));
    repaint.request_repaint();
  };
  std::int64_t throttle = -1;
  // Sends only when the whole percent changes. For example, with a total of 2000, done 1010 gives
  // 50; done 1015 also gives 50 and is dropped. A total of 0 always gives 0.
  auto progress = [&](std::uint64_t done, std::uint64_t total) {
    const std::int64_t figure = total > 0 ? static_cast<std::int64_t>(done * 100 / total) : 0;
    if (figure == throttle) return;
    throttle = figure;
    send(Progress{true, total, done});
  };
  InstallFinished finished;
  try {
    send(Phase{commun::pick("Vérification des fichiers", "Verifying files")});
    auto report = verify_game(game_folder, *pause, progress);
    if (!report) {
      // A pause ends as InstallPaused, not as a failure.
      if (report.error().error.kind == UpdateErrorKind::paused) {
        finished.outcome = InstallPaused{};
      } else {
        journal::log_line(fill("vérification des fichiers impossible : {}", update_error_detail(report.error().error)));
        // A version without a kept list gets its own text, since only a full reinstall can repair
        // it.
        const bool no_list = report.error().failure == VerifyFailure::no_list;
        finished.outcome = FailureTexts{
            commun::pick("Vérification impossible", "Cannot verify the files"),
            no_list ? commun::pick("Cette version n'a pas de liste de ses fichiers : seule une réinstallation complète "
                                   "peut la réparer.",
                                   "This version has no list of its files: only a full reinstall can repair it.")
                    : update_error_texts(report.error().error),
            update_error_detail(report.error().error)};
      }
    } else {
      journal::log_line(fill("vérification des fichiers de {} : {} manquants, {} modifiés, {} en trop",
                             report->version.text(), report->missing.size(), report->changed.size(),
                             report->extra.size()));
      // A default-built expected holds success, so an intact report goes straight to the success
      // branch.
      std::expected<void, UpdateError> repaired;
      if (!report->intact()) {
        send(Phase{commun::pick("Réparation des fichiers", "Repairing files")});
        // Verification left the figure at 100. Resetting it lets the repair's first figure, 0, be
        // sent.
        throttle = -1;
        repaired = repair_game(game_folder, update_address, *report, *pause, progress, timing);
      }
      if (repaired) {
        if (!report->intact()) journal::log_line(fill("fichiers de {} réparés", report->version.text()));
        finished.outcome = report->version;
      } else if (repaired.error().kind == UpdateErrorKind::paused) {
        finished.outcome = InstallPaused{};
      } else {
        journal::log_line(fill("réparation des fichiers impossible : {}", update_error_detail(repaired.error())));
        finished.outcome = FailureTexts{commun::pick("Réparation impossible", "Repair failed"),
                                        update_error_texts(repaired.error()), update_error_detail(repaired.error())};
      }
    }
  } catch (...) {
    // Any exception ends as a cannot_write failure with no detail.
    finished.outcome = FailureTexts{commun::pick("Réparation impossible", "Repair failed"),
                                    update_error_texts(UpdateError{UpdateErrorKind::cannot_write, {}}), {}};
  }
  send(std::move(finished));
}

}  // namespace maj
