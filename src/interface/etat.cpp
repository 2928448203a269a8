#include "interface/etat.hpp"

#include "journal/journal.hpp"

namespace interface {

void set_game_folder(AppState& state, const fs::path& folder) {
  journal::log_line(commun::fill("dossier d'installation : {}", folder.string()));
  state.launcher_config.dossierJeu = folder.string();
  config::save_launcher_config_logged(state.launcher_config, state.data_folder);
  state.folder_display_text = folder.string();
  state.installed_version = maj::installed_version(folder);
  state.game_folder = folder;
  state.notices.error.reset();
}

void clear_language_notices(AppState& state) {
  state.notices.game_launch.reset();
  state.notices.error.reset();
  state.account.error.reset();
  state.account.notice.reset();
}

bool update_task_running(const AppState& state) { return state.update_events.has_value(); }

}  // namespace interface
