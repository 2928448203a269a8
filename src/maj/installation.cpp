/*
 * Takes one update plan to a version folder that has been switched to. install_version checks the
 * manifest's signature and refuses a downgrade. If the version folder is already complete, it only
 * switches to it. Otherwise it prepares tmp\, fetches the signed file list and tries the
 * file-by-file road (another version installed) or the streamed road (none installed). When
 * neither applies or the road it tried gives up, it downloads the whole archive, extracts it and
 * switches. The archive download can resume through a partial file and a sidecar that names its
 * version and digest. run_installation_task wraps install_version so the window always receives
 * one InstallFinished.
 */
#include "maj/installation.hpp"

#include <cerrno>
#include <cstdio>
#include <exception>
#include <vector>

#include "commun/langue.hpp"
#include "commun/utf8.hpp"
#include "config/config.hpp"
#include "journal/journal.hpp"
#include "maj/bascule.hpp"
#include "maj/extraction.hpp"
#include "maj/par_fichiers.hpp"
#include "net/net.hpp"
#include "maj/ecriture.hpp"
#include "plateforme/plateforme.hpp"
#include "signature/signature.hpp"

namespace maj {

namespace {

// Pairs every event with a repaint request. It holds references only, so it must not outlive the
// sender and repaint handle given to install_version.
class Reporter {
 public:
  Reporter(const commun::Sender<UpdateEvent>& sender, const commun::RepaintHandle& repaint)
      : sender_(sender), repaint_(repaint) {}
  void send(UpdateEvent event) const {
    // Nobody listening any more is not a reason to stop the installation.
    (void)sender_.send(std::move(event));
    // The repaint is requested even when the send failed.
    repaint_.request_repaint();
  }

 private:
  const commun::Sender<UpdateEvent>& sender_;
  const commun::RepaintHandle& repaint_;
};

// Anything in tmp\ that is not the partial pair is from an older run. A link
// in the place of tmp\ is refused: emptying it would empty what it points to.
std::error_code sweep(const fs::path& tmp, const fs::path& partial, const fs::path& sidecar) {
  auto names = plateforme::list_real_folder(tmp);
  if (!names) return plateforme::is_link_refusal(names.error()) ? names.error() : std::error_code();
  for (const fs::path& name : *names) {
    // Only this version's partial archive and sidecar survive, so a resume of the same download
    // still works; a failed removal does not stop the installation.
    if (tmp / name != partial && tmp / name != sidecar) (void)remove_entry_with_retries(tmp, name);
  }
  return {};
}

// The folders of the game folder that the installation empties or writes in.
std::expected<void, UpdateError> refuse_links(const std::vector<fs::path>& folders) {
  for (const fs::path& folder : folders) {
    // When the check itself fails the folder is not treated as a link.
    auto link = plateforme::is_link(folder);
    if (link && *link) {
      return std::unexpected(file_error_to_update_error(plateforme::path_to_utf8(folder), plateforme::link_refused_error()));
    }
  }
  return {};
}

}  // namespace

std::expected<VersionNumber, UpdateError> install_version(const fs::path& game_folder,
                                                          const std::string& update_address, const UpdatePlan& plan,
                                                          const std::atomic<bool>& pause,
                                                          const commun::Sender<UpdateEvent>& sender,
                                                          const commun::RepaintHandle& repaint,
                                                          const DownloadTiming& timing, const InstallHook& hook) {
  const Reporter reporter(sender, repaint);
  const Manifeste& manifest = plan.manifest;

  // The version text is parsed before the signature is checked; text that does not parse is
  // reported as an unexpected answer.
  auto parsed = parse_version(manifest.version);
  if (!parsed) return std::unexpected(UpdateError{UpdateErrorKind::unexpected_answer, parsed.error()});
  const VersionNumber version = *parsed;

  const std::string digest = expected_digest(manifest.sha256);
  const std::string trimmed_version = commun::trim(manifest.version);
  // The signed text binds the version to the archive digest, so the digest later used to check the
  // download is only trusted once this passes.
  if (auto verified = signature::verify_signature(client_signed_text(manifest.version, manifest.sha256),
                                                  manifest.signature, signature::public_key_text());
      !verified) {
    return std::unexpected(
        UpdateError{UpdateErrorKind::not_authenticated,
                    commun::fill("version.json du client {} : {}", version.text(), verified.error())});
  }

  // An older version is refused unless its folder is already complete. For example, with 1.4
  // installed, a plan for a complete 1.3 goes on to the switch below; a plan for an incomplete 1.3
  // is refused here.
  if (auto installed = installed_version(game_folder);
      installed && version < *installed && !is_complete(game_folder, version)) {
    return std::unexpected(UpdateError{UpdateErrorKind::not_authenticated,
                                       commun::fill("version {} plus ancienne que la version installée ({}) : refusée",
                                                    version.text(), installed->text())});
  }

  // A complete folder needs no download at all, so only the switch remains.
  if (is_complete(game_folder, version)) {
    if (auto switched = switch_to_version(game_folder, version, hook); !switched) return std::unexpected(switched.error());
    return version;
  }

  reporter.send(Phase{commun::pick("Téléchargement", "Downloading")});

  // The address is built and checked before anything is created on disk.
  const std::string address = net::join_address(update_address, manifest.url);
  if (auto refusal = config::check_address(address)) {
    return std::unexpected(UpdateError{UpdateErrorKind::unexpected_answer, *refusal});
  }

  const fs::path tmp = game_folder / "tmp";
  // Before any byte is fetched: the extraction will write under versions\.
  if (auto refused = refuse_links({tmp, game_folder / "versions"}); !refused) return std::unexpected(refused.error());
  if (auto error = with_file_retries([&]() -> std::error_code {
        std::error_code made;
        fs::create_directories(tmp, made);
        return made;
      })) {
    return std::unexpected(file_error_to_update_error(plateforme::path_to_utf8(tmp), error));
  }
  // With version text "1.2.0", the files are client-1.2.0.zip, client-1.2.0.zip.partiel and
  // client-1.2.0.zip.partiel.json.
  const std::string archive_name = "client-" + version.text() + ".zip";
  const fs::path archive = tmp / archive_name;
  const fs::path partial = tmp / (archive_name + ".partiel");
  const fs::path sidecar = tmp / (archive_name + ".partiel.json");
  if (auto error = sweep(tmp, partial, sidecar)) {
    return std::unexpected(file_error_to_update_error(plateforme::path_to_utf8(tmp), error));
  }

  // The signed file list, when published: an update fetches only what
  // changed, a first installation streams the archive's entries into place,
  // and the list is kept in the version folder for later checks.
  std::optional<SignedList> signed_list;
  {
    net::HttpClient list_client = net::make_service_client();
    // A missing or refused list is not fatal: its message becomes the reason for falling back to
    // the archive.
    auto fetched = fetch_file_list(list_client, update_address, manifest);
    if (fetched) signed_list = std::move(*fetched);
    const auto installed = installed_version(game_folder);
    std::int64_t throttle = -1;
    // The throttle sends a message only when the whole percentage changes. For a total of 1000,
    // done 499 gives 49 and done 500 gives 50, which is sent. A zero total always gives 0, so it
    // is sent once.
    const auto report_bytes = [&](std::uint64_t done, std::uint64_t total) {
      const std::int64_t figure = total > 0 ? static_cast<std::int64_t>(done * 100 / total) : 0;
      if (figure == throttle) return;
      throttle = figure;
      reporter.send(Progress{true, total, done});
    };
    std::optional<std::string> fallback;
    const char* road_name = nullptr;
    // The road depends on what is installed. If the installed version equals the planned one but
    // its folder was not complete, no road is tried and the archive is downloaded.
    if (installed && *installed != version) {
      road_name = "mise à jour par fichiers";
      if (!fetched) {
        fallback = fetched.error();
      } else {
        auto by_files = update_by_files(game_folder, version, *installed, address, *signed_list, pause, report_bytes,
                                        timing, hook);
        if (by_files) {
          if (auto switched = switch_to_version(game_folder, version, hook); !switched) return std::unexpected(switched.error());
          return version;
        }
        // Only a failure flagged road falls back to the archive; any other failure is returned as
        // it is.
        if (!by_files.error().road) return std::unexpected(by_files.error().error);
        fallback = by_files.error().error.detail;
      }
    } else if (!installed) {
      road_name = "installation en flux";
      if (!fetched) {
        fallback = fetched.error();
      } else {
        auto streamed = install_by_stream(game_folder, version, address, *signed_list, pause, report_bytes, timing, hook);
        if (streamed) {
          // An archive begun by an earlier try on the other road is of no use now.
          (void)remove_path_with_retries(partial);
          (void)remove_path_with_retries(sidecar);
          if (auto switched = switch_to_version(game_folder, version, hook); !switched) return std::unexpected(switched.error());
          return version;
        }
        if (!streamed.error().road) return std::unexpected(streamed.error().error);
        fallback = streamed.error().error.detail;
      }
    } else if (!fetched && manifest.fichiers) {
      journal::log_line(commun::fill("liste des fichiers de la version {} refusée : {}", version.text(), fetched.error()));
    }
    if (fallback) {
      journal::log_line(
          commun::fill("{} impossible ({}) : téléchargement de l'archive complète", road_name, *fallback));
    }
  }

  const InfoPartiel wanted{trimmed_version, digest};
  // The sidecar records which version and digest the partial belongs to. When it names anything
  // else, the partial is thrown away and a new sidecar is written synchronously before any byte of
  // the new download arrives.
  if (read_partial_info(sidecar) != wanted) {
    std::error_code looked;
    // symlink_status does not follow a link, so the log line only reports that something stood at
    // the partial's place.
    if (fs::symlink_status(partial, looked).type() != fs::file_type::not_found && !looked) {
      journal::log_line("partiel d'une autre version ou d'une autre empreinte : jeté");
    }
    if (auto error = remove_path_with_retries(partial)) {
      return std::unexpected(file_error_to_update_error(plateforme::path_to_utf8(partial), error));
    }
    const std::string text = partial_info_text(wanted);
    if (auto error = with_file_retries([&] { return write_synced(sidecar, text); })) {
      return std::unexpected(file_error_to_update_error(plateforme::path_to_utf8(sidecar), error));
    }
  }

  std::int64_t throttle = -1;
  net::HttpClient client = net::make_service_client();
  // The archive size is passed only when the plan knows it. The throttle here is separate from the
  // one the roads used.
  auto downloaded = download_archive(
      client,
      DownloadJob{address, partial, digest, manifest.taille,
                  plan.zip_size_known ? std::optional<std::uint64_t>(plan.zip_size) : std::nullopt},
      pause, throttle,
      [&](const Progress& progress) { reporter.send(progress); },
      timing);
  // A paused or interrupted download keeps its partial and sidecar, so the next run resumes from
  // them.
  if (!downloaded) {
    // A damaged download must not be resumed; anything else is kept for it.
    if (downloaded.error().kind == UpdateErrorKind::damaged_file) {
      (void)remove_path_with_retries(partial);
      (void)remove_path_with_retries(sidecar);
    }
    return std::unexpected(downloaded.error());
  }

  // Any old archive is removed before the partial is renamed onto its name. The sidecar goes
  // afterwards because no partial remains for it to describe.
  if (auto error = remove_path_with_retries(archive)) {
    return std::unexpected(file_error_to_update_error(plateforme::path_to_utf8(archive), error));
  }
  if (auto error = with_file_retries([&] { return plateforme::rename_replacing(partial, archive); })) {
    return std::unexpected(file_error_to_update_error(plateforme::path_to_utf8(archive), error));
  }
  (void)remove_path_with_retries(sidecar);

  reporter.send(Phase{commun::pick("Installation", "Installing")});
  KeepInStaging keep;
  // With a signed list, keep_list puts it into staging before the folder is marked complete, so
  // the version folder keeps it for later checks.
  if (signed_list) keep = [&](const fs::path& staging) { return keep_list(staging, *signed_list); };
  if (auto installed = install_archive(game_folder, version, archive, keep); !installed) {
    return std::unexpected(installed.error());
  }
  if (auto switched = switch_to_version(game_folder, version, hook); !switched) return std::unexpected(switched.error());
  return version;
}

// The parameters are taken by value, so the task owns its copies. The pause flag is shared with
// the window, which may close first.
void run_installation_task(fs::path game_folder, std::string update_address, UpdatePlan plan,
                           std::shared_ptr<std::atomic<bool>> pause, commun::Sender<UpdateEvent> sender,
                           commun::RepaintHandle repaint, DownloadTiming timing) {
  const plateforme::StayAwake awake;  // no sleep while the task runs
  std::expected<VersionNumber, UpdateError> result = std::unexpected(UpdateError{UpdateErrorKind::cannot_write, {}});
  try {
    // Without a flag from the caller, a local false flag is used, and the installation cannot be
    // paused.
    if (!pause) pause = std::make_shared<std::atomic<bool>>(false);
    result = install_version(game_folder, update_address, plan, *pause, sender, repaint, timing);
  } catch (const std::exception& error) {
    result = std::unexpected(
        UpdateError{UpdateErrorKind::cannot_write, commun::fill("erreur inattendue : {}", error.what())});
  } catch (...) {
    result = std::unexpected(UpdateError{UpdateErrorKind::cannot_write, "erreur inattendue"});
  }

  InstallFinished finished;
  try {
    if (result) {
      finished.outcome = *result;
    } else if (result.error().kind == UpdateErrorKind::paused) {
      finished.outcome = InstallPaused{};
    } else {
      finished.outcome = present_failure(FailingTask::installation, result.error());
    }
  } catch (...) {
    finished.outcome = FailureTexts{commun::pick("Échec de la mise à jour", "Update failed"),
                                    update_error_texts(UpdateError{UpdateErrorKind::cannot_write, {}}), {}};
  }
  (void)sender.send(std::move(finished));
  repaint.request_repaint();
}

}  // namespace maj
