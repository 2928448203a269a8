/*
 * Keeps the window's state consistent when the game folder changes, and answers where an
 * installation would go and whether a paused download waits there. download_paused_here depends on
 * install_folder, which reads the folder text only while no version is installed.
 */
#include "interface/etat.hpp"

#include "commun/utf8.hpp"
#include "journal/journal.hpp"
#include "plateforme/plateforme.hpp"

namespace interface {

void set_game_folder(AppState& state, const fs::path& folder) {
  journal::log_line(commun::fill("dossier d'installation : {}", plateforme::path_to_utf8(folder)));
  // The config is changed before it is submitted, because the writer saves that copy off the
  // window thread.
  state.launcher_config.dossierJeu = plateforme::path_to_utf8(folder);
  state.config_writer->submit(state.data_folder, state.launcher_config, config::ConfigField::game_folder);
  state.folder_display_text = plateforme::path_to_utf8(folder);
  // Reading the version here lets install_folder switch to the game folder once an installation is
  // found.
  state.installed_version = maj::installed_version(folder);
  state.game_folder = folder;
  state.notices.error.reset();
  // A download paused elsewhere stays there; it no longer resumes from here.
  if (state.paused_download && *state.paused_download != folder) state.paused_download.reset();
}

void clear_language_notices(AppState& state) {
  state.notices.game_launch.reset();
  state.notices.error.reset();
  state.account.error.reset();
  state.account.notice.reset();
}

bool update_task_running(const AppState& state) {
  return state.update_events.running() || state.self_update.running();
}

fs::path install_folder(const AppState& state) {
  // Before any installation, the typed folder text decides, trimmed so that spaces around it do
  // not name another folder.
  if (state.installed_version) return state.game_folder;
  return plateforme::path_from_utf8(commun::trim(state.folder_display_text));
}

bool download_paused_here(const AppState& state) {
  // It is false when nothing is paused, or when the paused folder differs from the one the next
  // installation would use.
  return state.paused_download && *state.paused_download == install_folder(state);
}

std::string pause_notice() {
  return commun::pick("Téléchargement en pause : il reprendra où il s'est arrêté au prochain clic.",
                      "Download paused: it will resume where it stopped on your next click.");
}

}  // namespace interface
