#include "maj/bascule.hpp"

#include <cerrno>
#include <cstdio>
#include <exception>
#include <memory>
#include <set>

#include "commun/json.hpp"
#include "commun/langue.hpp"
#include "journal/journal.hpp"
#include "maj/ecriture.hpp"
#include "plateforme/plateforme.hpp"

namespace maj {

namespace {

// The versions just written are kept whatever the record says when read
// again: a record that cannot be read back must not empty the keep-list.
void clean_up(const fs::path& game_folder, const VersionNumber& current, const std::optional<VersionNumber>& previous) {
  std::set<std::string> keep{current.text()};
  if (previous) keep.insert(previous->text());
  if (auto recorded = installed_version(game_folder)) keep.insert(recorded->text());
  if (auto recorded = previous_version(game_folder)) keep.insert(recorded->text());

  // A link in the place of versions\ (or of a version folder) is never
  // gone through: the folder it points to is someone else's.
  const fs::path versions = game_folder / "versions";
  auto names = plateforme::list_real_folder(versions);
  if (!names) {
    if (plateforme::is_link_refusal(names.error())) {
      journal::log_line(commun::fill("ménage : {} est un lien ou une jonction, non parcouru", plateforme::path_to_utf8(versions)));
    }
    return;
  }
  for (const fs::path& name : *names) {
    if (keep.contains(plateforme::path_to_utf8(name))) continue;
    if (auto removed = remove_version_entry_with_retries(versions, name)) {
      journal::log_line(commun::fill("ménage : {} non supprimé : {}", plateforme::path_to_utf8(versions / name),
                                     removed.message()));
    }
  }
}

}  // namespace

std::string version_record_text(const EtatFichier& record) {
  commun::Json object = commun::Json::object();
  object["version"] = record.version ? commun::Json(*record.version) : commun::Json(nullptr);
  object["precedente"] = record.precedente ? commun::Json(*record.precedente) : commun::Json(nullptr);
  return commun::json_indented(object);
}

std::expected<void, UpdateError> switch_to_version(const fs::path& game_folder, const VersionNumber& version,
                                                   const InstallHook& hook) {
  if (!is_complete(game_folder, version)) {
    return std::unexpected(UpdateError{UpdateErrorKind::cannot_write,
                                       commun::fill("version {} incomplète, bascule refusée", version.text())});
  }

  std::optional<VersionNumber> previous;
  if (auto current = installed_version(game_folder); current && *current != version) {
    previous = current;
  } else if (auto kept = previous_version(game_folder); kept && *kept != version) {
    previous = kept;
  }

  std::string bytes;
  try {
    bytes = version_record_text(
        EtatFichier{version.text(), previous ? std::optional<std::string>(previous->text()) : std::nullopt});
  } catch (const std::exception& error) {
    return std::unexpected(UpdateError{UpdateErrorKind::cannot_write, error.what()});
  }

  const fs::path temporary = game_folder / "actuelle.json.tmp";
  const fs::path record = game_folder / "actuelle.json";
  if (auto error = with_file_retries([&] { return write_synced(temporary, bytes); })) {
    return std::unexpected(file_error_to_update_error(plateforme::path_to_utf8(temporary), error));
  }
  if (hook) hook(InstallStep::recorded);
  if (auto error = with_file_retries([&] { return plateforme::rename_replacing(temporary, record); })) {
    std::error_code ignored;
    fs::remove(temporary, ignored);
    return std::unexpected(file_error_to_update_error(plateforme::path_to_utf8(record), error));
  }
  if (hook) hook(InstallStep::switched);

  // The versions that the old record named are deleted only once the new
  // record is sure to outlive a power cut.
  if (auto error = with_file_retries([&] { return plateforme::flush_folder_to_disk(game_folder); })) {
    journal::log_line(commun::fill("ménage remis à plus tard : {} : {}", plateforme::path_to_utf8(record), error.message()));
    return {};
  }
  clean_up(game_folder, version, previous);
  return {};
}

}  // namespace maj
