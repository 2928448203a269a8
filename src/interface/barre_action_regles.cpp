/*
 * Decides, from AppState alone and without drawing, what the action bar's Play button says and
 * whether it works, and which smaller button drives the update engine. play_face checks
 * maintenance first, then walks a fixed chain of blocking reasons in which the first match wins.
 * secondary_button chooses from the update status variant and, only when idle, from
 * maj::game_state. install_button_primary builds its answer from secondary_button, so the two
 * can't disagree. Every text is a French/English pair handed to pick.
 */
#include "interface/barre_action_regles.hpp"

#include "maj/manifeste.hpp"

namespace interface::action_bar {

using commun::pick;

// Shared by play_face and secondary_button, so a blocked Play and a blocked engine button give the
// same reason.
std::string busy_text() { return pick("Patientez : opération en cours", "Please wait: operation in progress"); }

PlayFace play_face(const AppState& state, maintenance::MonotonicTime now, std::int64_t unix_now,
                   std::int64_t local_offset) {
  PlayFace face;
  // The maintenance info comes from the latest status report and counts only while
  // maintenance_in_progress holds at the monotonic time now.
  const auto& maintenance = state.status.last().maintenance;
  if (maintenance && maintenance::maintenance_in_progress(*maintenance, now)) {
    face.label = pick("Maintenance en cours", "Maintenance in progress");
    face.font_size = maintenance_font;
    face.maintenance = true;
    face.reason = maintenance->end
                      ? pick(maintenance::end_time_text(*maintenance->end, unix_now, local_offset))
                      : pick("Le jeu revient bientôt", "The game will be back soon");
    // The early return leaves why at none and enabled at false, so maintenance disables Play
    // without any PlayReason.
    return face;
  }
  face.label = pick("Jouer", "Play");
  face.font_size = play_font;
  // The order decides the reason shown: a game that is not installed and has no session reads
  // "Install the game first", and a required launcher update masks a required game update.
  if (!state.installed_version) {
    face.why = PlayReason::not_installed;
    face.reason = pick("Installez d'abord le jeu", "Install the game first");
  } else if (update_task_running(state)) {
    face.why = PlayReason::task_running;
    face.reason = busy_text();
  } else if (maj::launcher_update_required(state.update_plan)) {
    face.why = PlayReason::launcher_update_required;
    face.reason = pick("Mise à jour du launcher obligatoire", "Launcher update required");
  } else if (maj::update_required(state.installed_version, state.update_plan)) {
    face.why = PlayReason::update_required;
    face.reason = pick("Mise à jour obligatoire", "Update required");
  } else if (!state.account.session) {
    face.why = PlayReason::no_session;
    face.reason = pick("Connectez-vous d'abord", "Sign in first");
  }
  // Enabled only when no branch matched, which also leaves reason empty.
  face.enabled = face.why == PlayReason::none;
  return face;
}

std::optional<SecondaryButton> secondary_button(const AppState& state) {
  // Computed once for the Failed and Idle branches; the Progress branch looks at the pause flag
  // instead.
  const bool running = update_task_running(state);
  if (std::holds_alternative<status::Failed>(state.update_status)) {
    // A check must not start beside another update task (a self-update may
    // run after a failure).
    return SecondaryButton{pick("Réessayer", "Retry"), 20, 44, theme::ButtonStyle::secondary, !running,
                           running ? busy_text() : std::string(), intent::CheckForUpdates{}};
  }
  if (std::holds_alternative<status::Progress>(state.update_status)) {
    // Pause turns disabled once the pause flag is set, so it can't be sent twice. pause_flag is
    // dereferenced without a check, so it must be set whenever the status is Progress.
    return SecondaryButton{"Pause", 20, 44, theme::ButtonStyle::secondary, !state.pause_flag->load(), {},
                           intent::Pause{}};
  }
  // Any status other than Failed, Progress or Idle gets no button.
  if (!std::holds_alternative<status::Idle>(state.update_status)) return std::nullopt;

  SecondaryButton button;
  // Idle buttons are larger than Retry and Pause, which keep the 20/44 defaults.
  button.font_size = 24;
  button.height = 52;
  button.enabled = !running;
  if (running) button.hover_when_disabled = busy_text();
  button.action = intent::InstallOrUpdate{};
  // The button is built before the switch; the no_plan and up_to_date cases throw it away.
  switch (maj::game_state(state.installed_version, state.update_plan)) {
    case maj::GameState::no_plan:
    case maj::GameState::up_to_date:
      return std::nullopt;
    case maj::GameState::not_installed:
      // A paused first download resumes too, but only in its own folder.
      button.label = download_paused_here(state) ? pick("Reprendre", "Resume") : pick("Installer", "Install");
      button.style = theme::ButtonStyle::primary;
      return button;
    case maj::GameState::update_available:
      button.label = download_paused_here(state) ? pick("Reprendre", "Resume") : pick("Mettre à jour", "Update");
      // A required update gets the primary style; an optional one stays secondary.
      button.style = maj::update_required(state.installed_version, state.update_plan) ? theme::ButtonStyle::primary
                                                                                       : theme::ButtonStyle::secondary;
      return button;
  }
  // Reached only for a GameState value outside the cases above.
  return std::nullopt;
}

bool install_button_primary(const AppState& state) {
  // Only an Idle button can be primary, so other statuses return false without building a button.
  if (!std::holds_alternative<status::Idle>(state.update_status)) return false;
  const std::optional<SecondaryButton> button = secondary_button(state);
  return button && button->style == theme::ButtonStyle::primary;
}

}  // namespace interface::action_bar
