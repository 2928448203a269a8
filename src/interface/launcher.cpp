// The start-up: the state made in its order, then the tasks that run from
// the first frame; and the frame's polling of what the tasks sent.
#include "interface/launcher.hpp"

#include <cstdlib>

#include "compte/lancement.hpp"
#include "compte/etat_connexion.hpp"
#include "interface/langue_choix.hpp"
#include "interface/reducteur.hpp"
#include "interface/textes_exterieurs.hpp"
#include "journal/journal.hpp"
#include "maj/auto_maj.hpp"
#include "maj/installation.hpp"
#include "plateforme/plateforme.hpp"
#include "signature/signature.hpp"

namespace interface {

using commun::fill;
using commun::fill_pair;
using commun::pick;
using journal::log_line;

namespace {

// A success or a pause is said by the task's own messages; a failure the
// task did not say (a throw) and a task no longer wanted are said here.
void log_task_end(const std::string& name, const commun::TaskEnd& end, commun::StopReason reason) {
  using Kind = commun::TaskEnd::Kind;
  if (end.kind == Kind::failed) {
    log_line(fill("tâche « {} » en échec : {}", name, end.error));
  } else if (end.kind == Kind::stopped && reason == commun::StopReason::dropped) {
    log_line(fill("tâche « {} » arrêtée : son résultat n'est plus attendu", name));
  }
}

}  // namespace

Launcher::Launcher(fenetre::Context& context, std::vector<std::string> arguments,
                   const std::function<void(AppState&)>& load_pictures) {
  state_.repaint = context.repaint_handle();
  state_.arguments = std::move(arguments);

  state_.data_folder = config::resolve_data_folder(state_.arguments);
  journal::set_log_path(state_.data_folder / "launcher.log");
  commun::set_task_end_report(log_task_end);
  log_line(fill("démarrage du launcher {}", config::launcher_version));
  if (signature::built_with_development_key()) {
    log_line("clé de développement : les mises à jour sont vérifiées avec une clé de la machine de construction, "
             "pas celle de publication");
  }

  const auto now = compte::unix_now();
  if (std::size_t removed = compte::remove_stale_handoff_files(state_.data_folder, now); removed != 0) {
    log_line(fill("remises du jeton expirées supprimées : {}", removed));
  }

  const bool after_update = config::has_after_update_marker(state_.arguments);
  if (after_update) log_line("relancé après la mise à jour du launcher");
  maj::remove_self_update_leftovers();
  // The installer's entry names the installed version: a self-update moves it.
  if (auto entry = plateforme::update_uninstall_entry_version(plateforme::uninstall_entry_key, config::launcher_version);
      !entry || *entry) {
    log_line(entry ? fill("entrée de désinstallation : version {}", config::launcher_version)
                   : fill("entrée de désinstallation non mise à jour : {}", entry.error()));
  }

  state_.addresses = config::decide_server_addresses(state_.arguments);
  state_.service_base = config::service_base_address(state_.addresses.game);
  state_.launcher_config = config::load_launcher_config(state_.data_folder);
  decide_language_at_start(state_.launcher_config.langue);

  auto decision = config::decide_game_folder(
      state_.launcher_config, state_.data_folder,
      [](const fs::path& folder) { return maj::installed_version(folder).has_value(); });
  state_.game_folder = decision.folder;

  state_.credentials = std::make_unique<compte::SystemCredentialStore>();
  std::optional<std::string> token = compte::restore_stored_session(state_.account, *state_.credentials);
  // The name read back (the form's field included, which the player did not type).
  if (state_.account.session) {
    state_.account.session->pseudo = panels::bounded_player_name(state_.account.session->pseudo);
  }
  state_.account.pseudo_field = panels::bounded_player_name(state_.account.pseudo_field);

  if (load_pictures) load_pictures(state_);

  if (after_update) {
    state_.notices.launcher_banner =
        pick(fill_pair("Launcher mis à jour : {}", "Launcher updated: {}", config::launcher_version));
  }
  state_.installed_version = maj::installed_version(state_.game_folder);
  state_.folder_display_text = plateforme::path_to_utf8(state_.game_folder);

  pick_folder = [](const fs::path& start) {
    return plateforme::pick_folder(start, "Dossier d'installation de Velmora Online");
  };
  // The state is not destroyed: the new launcher is already running.
  end_process = [](int exit_code) { std::_Exit(exit_code); };

  start_up_tasks(state_, std::move(token));
}

void Launcher::poll_channels(fenetre::Context& context) {
  if (drain_tasks(state_, context)) end_process(0);
}

void Launcher::carry_out(const Intent& intent, fenetre::Context& context) {
  interface::carry_out(intent, context, state_, ActionEdges{pick_folder, executable_path, launch_edges});
}

void Launcher::schedule_repaint() { state_.repaint.request_repaint_after(state_.status.repaint_interval()); }

}  // namespace interface
