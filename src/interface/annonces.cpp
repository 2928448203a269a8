/*
 * Turns the application state into a comparable snapshot of facts once a frame, and turns the
 * difference between two snapshots into the sentences a screen reader speaks. announced_facts
 * reads the update status, the paused download, the installed version and plan, the account form,
 * maintenance from the status follow, the launcher offer and the status block's progress text.
 * Announcer::follow keeps the previous snapshot and the last announced tenth of the download, so
 * each change is said once and the percentage is said only when it reaches a new tenth.
 */
#include "interface/annonces.hpp"

#include <algorithm>

#include "interface/bloc_statut_regles.hpp"
#include "net/net.hpp"

namespace interface {

using commun::fill_pair;
using commun::pick;

AnnouncedFacts announced_facts(const AppState& state, maintenance::MonotonicTime now) {
  AnnouncedFacts facts;
  // A check or a files verification is not an installation, so only Progress or Phase count, and a
  // verification running under them is left out.
  const bool moving = std::holds_alternative<status::Progress>(state.update_status) ||
                      std::holds_alternative<status::Phase>(state.update_status);
  facts.installing = moving && !state.verifying_files;
  if (const auto* progress = std::get_if<status::Progress>(&state.update_status);
      progress != nullptr && facts.installing && progress->size_known && progress->total > 0) {
    // The done count is capped at the total so an overshoot reads 100; e.g. 470 of 1000 gives 47.
    // The total > 0 test keeps the division defined.
    facts.percent = static_cast<int>(std::min<std::uint64_t>(progress->done, progress->total) * 100 / progress->total);
  }
  // While the update task runs, the paused record is not reported, so a resuming download does not
  // read as paused.
  facts.paused = state.paused_download.has_value() && !update_task_running(state);
  if (const auto* failed = std::get_if<status::Failed>(&state.update_status)) {
    // With no explanation only the title is kept; otherwise both are joined as "title.
    // explanation".
    facts.failure = failed->explanation.empty() ? failed->title : commun::fill("{}. {}", failed->title, failed->explanation);
  }
  if (state.installed_version) facts.installed = state.installed_version->text();
  // The offer is set only while the status is idle, so it is not announced in the middle of a
  // download or check.
  if (state.installed_version && std::holds_alternative<status::Idle>(state.update_status) &&
      maj::game_state(state.installed_version, state.update_plan) == maj::GameState::update_available) {
    facts.update = state.update_plan->version.text();
  }
  // The form's error takes precedence over the account state's text.
  if (state.account.error) {
    facts.sign_in_refused = state.account.error->text;
  } else if (state.account.account_state) {
    facts.sign_in_refused = pick(net::account_state_text(*state.account.account_state));
  }
  if (state.account.session) facts.signed_in = state.account.session->pseudo;
  // Without maintenance in the last status the kind stays none; otherwise now decides between in
  // progress and announced.
  if (const auto& m = state.status.last().maintenance) {
    facts.maintenance = maintenance::maintenance_in_progress(*m, now) ? maintenance::MaintenanceKind::in_progress
                                                                      : maintenance::MaintenanceKind::announced;
  }
  if (state.launcher_update) facts.launcher_offer = state.launcher_update->version;
  using status_block::Bar;
  const status_block::StatusContent shown = status_block::status_content(state, std::nullopt, 0);
  facts.progress = shown.title;
  if (shown.bar == Bar::determinate) {
    // The fraction is clamped to 0..1 and truncated: 0.475 gives 47.
    const int percent = static_cast<int>(std::clamp(shown.fraction, 0.0f, 1.0f) * 100);
    facts.progress = pick(fill_pair("{} : {} %", "{}: {} %", shown.title, percent));
  }
  facts.progress_requests = state.progress_requests;
  return facts;
}

std::vector<std::string> Announcer::follow(const AnnouncedFacts& facts) {
  std::vector<std::string> said;
  // The first facts become the baseline; tenths_ starts from their percent, so a download already
  // at 47 % is next said at 50 %.
  if (!last_) {
    last_ = facts;
    tenths_ = facts.percent ? *facts.percent / 10 : 0;
    return said;
  }
  const AnnouncedFacts& before = *last_;
  // A new value worth saying: set, and not the one said before.
  auto changed_to = [](const std::optional<std::string>& was, const std::optional<std::string>& is) {
    return is && is != was;
  };

  // Resumed or started depends on whether the previous frame was paused; tenths_ is reset so the
  // first tenth from 10 % on is said.
  if (facts.installing && !before.installing) {
    said.push_back(before.paused ? pick("Téléchargement repris", "Download resumed")
                                 : pick("Installation commencée", "Installation started"));
    tenths_ = 0;
  }
  // With tenths_ at 4, 53 % is said and tenths_ becomes 5; 58 % then says nothing.
  if (facts.installing && facts.percent && *facts.percent / 10 > tenths_) {
    tenths_ = *facts.percent / 10;
    said.push_back(pick(fill_pair("Téléchargement : {} %", "Download: {} %", *facts.percent)));
  }
  if (facts.paused && !before.paused) said.push_back(pick("Téléchargement en pause", "Download paused"));
  // changed_to is false when the value is cleared, so a value going away is never announced.
  if (changed_to(before.installed, facts.installed)) {
    said.push_back(pick(fill_pair("Installé : version {}", "Installed: version {}", *facts.installed)));
  }
  if (changed_to(before.update, facts.update)) {
    said.push_back(pick(fill_pair("Mise à jour disponible : version {}", "Update available: version {}", *facts.update)));
  }
  if (changed_to(before.failure, facts.failure)) {
    said.push_back(pick(fill_pair("Échec : {}", "Failed: {}", *facts.failure)));
  }
  if (changed_to(before.sign_in_refused, facts.sign_in_refused)) {
    said.push_back(pick(fill_pair("Connexion refusée : {}", "Sign-in refused: {}", *facts.sign_in_refused)));
  }
  // Only the move from signed out to signed in is said; a change of name while signed in is not.
  if (facts.signed_in && !before.signed_in) {
    said.push_back(pick(fill_pair("Connecté : {}", "Signed in: {}", *facts.signed_in)));
  }
  using maintenance::MaintenanceKind;
  if (facts.maintenance != before.maintenance) {
    if (facts.maintenance == MaintenanceKind::announced) {
      said.push_back(pick("Maintenance annoncée", "Maintenance announced"));
    } else if (facts.maintenance == MaintenanceKind::in_progress) {
      said.push_back(pick("Maintenance en cours", "Maintenance in progress"));
    } else if (before.maintenance == MaintenanceKind::in_progress) {
      said.push_back(pick("Maintenance terminée", "Maintenance over"));
    }
  }
  if (changed_to(before.launcher_offer, facts.launcher_offer)) {
    said.push_back(pick(fill_pair("Nouvelle version du launcher disponible : {}", "New launcher version available: {}",
                                  *facts.launcher_offer)));
  }
  // Asked for: said even if the same words were said before.
  if (facts.progress_requests != before.progress_requests) said.push_back(facts.progress);
  // Stored after every comparison so each one is against the previous frame.
  last_ = facts;
  return said;
}

}  // namespace interface
