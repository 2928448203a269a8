// The actions: carry_out is where every click ends up; the functions above
// it, private to this file, are the only ones that start tasks.
#include "interface/actions.hpp"

#include "actus/nettoyage.hpp"
#include "commun/utf8.hpp"
#include "compte/connexion.hpp"
#include "compte/etat_connexion.hpp"
#include "compte/verification.hpp"
#include "config/periode_etat.hpp"
#include "interface/carte_jeu_regles.hpp"
#include "journal/journal.hpp"
#include "maj/auto_maj.hpp"
#include "maj/deplacement.hpp"
#include "maj/dossier_cible.hpp"
#include "maj/installation.hpp"
#include "maj/par_fichiers.hpp"
#include "maj/recherche_maj.hpp"
#include "plateforme/plateforme.hpp"

namespace interface {

using commun::fill;
using commun::pick;
using journal::log_line;

namespace {

// Declared ahead because switch_language and choose_folder call them before their definitions.
void start_update_check(AppState& state);
void start_news_fetch(AppState& state);
void start_installation(AppState& state);
void follow_folder_text(AppState& state);

// Nothing happens when the language is already current. Only the language field of the settings is
// submitted, and the news are fetched again because each fetch captures the language it was
// started with.
void switch_language(AppState& state, commun::Langue language) {
  if (language == commun::current_language()) return;
  commun::set_language(language);
  log_line(fill("langue choisie : {}", commun::language_code(language)));
  state.launcher_config.langue = std::string(commun::language_code(language));
  state.config_writer->submit(state.data_folder, state.launcher_config, config::ConfigField::language);
  clear_language_notices(state);
  // A failed update check is retried only when no update task runs, since starting a check stops
  // whatever update task is running.
  if (std::holds_alternative<status::Failed>(state.update_status) && !update_task_running(state)) {
    start_update_check(state);
  }
  start_news_fetch(state);
}

// The picker opens at the typed folder; a cancelled picker changes nothing. The picked path goes
// through adjust_picked_folder before it replaces the text, then the free space is measured for
// it.
void choose_folder(AppState& state, const ActionEdges& edges) {
  if (!edges.pick_folder) return;
  if (auto picked = edges.pick_folder(plateforme::path_from_utf8(commun::trim(state.folder_display_text)))) {
    state.folder_display_text = plateforme::path_to_utf8(maj::adjust_picked_folder(*picked));
    state.notices.error.reset();
    follow_folder_text(state);
  }
}

// Does nothing without an update plan or while an update task runs. Before a first installation,
// the typed folder is either adopted, when it already holds an installed version, or checked for
// the space the plan needs; a refusal is shown as an error and no task starts.
void install_or_update(AppState& state) {
  if (!state.update_plan || update_task_running(state)) return;
  state.notices.information.reset();
  if (!state.installed_version) {
    fs::path folder = plateforme::path_from_utf8(commun::trim(state.folder_display_text));
    // The current game folder is left out: adopting it again would change nothing.
    if (folder != state.game_folder && maj::installed_version(folder)) {
      set_game_folder(state, folder);
      return;
    }
    maj::FolderCheck check =
        maj::check_target_folder(folder, maj::space_needed_for_first_installation(*state.update_plan));
    if (auto refusal = maj::folder_check_text(check)) {
      state.notices.error = pick(*refusal);
      return;
    }
    set_game_folder(state, folder);
  }
  // The pause flag is cleared so the new task does not start paused, and the speed samples of an
  // earlier download are dropped.
  state.paused_download.reset();  // this installation resumes it, or starts afresh elsewhere
  state.pause_flag->store(false);
  state.speed.clear();
  state.update_status = status::Phase{pick("Préparation", "Preparing")};
  start_installation(state);
}

// Refused while the game runs or while an update task runs. The picker opens at the current game
// folder, and only an accepted check starts a move task; an existing installation in the target is
// adopted without moving anything.
void move_installation(AppState& state, const ActionEdges& edges) {
  if (update_task_running(state)) return;
  state.notices.information.reset();
  state.notices.error.reset();
  if (plateforme::game_is_running()) {
    state.notices.error = pick("Fermez le jeu avant de changer de dossier.", "Close the game before changing folders.");
    return;
  }
  if (!edges.pick_folder) return;
  auto picked = edges.pick_folder(state.game_folder);
  if (!picked) return;
  const fs::path target = maj::adjust_picked_folder(*picked);
  const maj::MoveCheck check = maj::check_move(state.game_folder, target);
  switch (check.outcome) {
    case maj::MoveCheck::Outcome::same_folder:
      return;
    case maj::MoveCheck::Outcome::adopt:
      set_game_folder(state, target);
      state.notices.information = pick("Installation existante reprise dans ce dossier.",
                                       "Existing installation found in this folder: it is used as is.");
      return;
    case maj::MoveCheck::Outcome::refused:
      if (auto refusal = maj::folder_check_text(check.refusal)) state.notices.error = pick(*refusal);
      return;
    case maj::MoveCheck::Outcome::accepted:
      break;
  }
  // The status is set before the task starts so the frame drawn next already shows the move.
  state.update_status = status::Phase{pick("Déplacement du jeu", "Moving the game")};
  // launcher.json names the new folder before the old one loses anything, so
  // a crash during the deletion never leaves the record on a half-deleted game.
  state.update_events.launch(
      "déplacement du jeu",
      [from = state.game_folder, to = target, repaint = state.repaint, config = state.launcher_config,
       writer = state.config_writer, data = state.data_folder](commun::Task<maj::UpdateEvent>& task) mutable {
        // The callback changes only the task's own copy of the settings; state.launcher_config
        // keeps the old folder here.
        maj::move_installation(from, to, task.sender(), repaint, [&](const fs::path& folder) {
          config.dossierJeu = plateforme::path_to_utf8(folder);
          return writer->submit_and_wait(data, config, config::ConfigField::game_folder);
        });
      },
      {.repaint = state.repaint});
}

// Hashes the current version against its list and fetches what is missing
// or changed, as an update task (Pause, progress and the final message).
void verify_files(AppState& state) {
  if (update_task_running(state)) return;
  state.notices.information.reset();
  state.notices.error.reset();
  if (plateforme::game_is_running()) {
    state.notices.error =
        pick("Fermez le jeu avant de vérifier ses fichiers.", "Close the game before verifying its files.");
    return;
  }
  state.pause_flag->store(false);
  state.speed.clear();
  state.update_status = status::Phase{pick("Vérification des fichiers", "Verifying files")};
  // start_installation sets this back to false, so the flag tells which of the two pausable tasks
  // is running.
  state.verifying_files = true;
  state.update_events.launch(
      "vérification des fichiers",
      [folder = state.game_folder, address = state.addresses.update,
       repaint = state.repaint](commun::Task<maj::UpdateEvent>& task) {
        maj::run_verification_task(folder, address, task.stop_flag(), task.sender(), repaint);
      },
      {state.pause_flag, state.repaint});
}

// Stops any running update task first, so callers that must not interrupt an installation check
// update_task_running before calling.
void start_update_check(AppState& state) {
  state.update_events.stop();
  state.update_status = status::Checking{};
  state.details_open = false;
  state.update_events.launch(
      "recherche de mises à jour",
      [address = state.addresses.update, repaint = state.repaint](commun::Task<maj::UpdateEvent>& task) {
        maj::check_for_updates(address, task.sender(), repaint);
      },
      {.repaint = state.repaint});
}

void start_news_fetch(AppState& state) {
  state.news_events.launch(
      "actualités",
      [folder = state.data_folder, language = commun::current_language(), site = actus::news_site(state.addresses),
       repaint = state.repaint](commun::Task<actus::NewsEvent>& task) {
        actus::run_news_task(folder, language, site, task.sender(), repaint);
      },
      {.repaint = state.repaint});
}

void start_installation(AppState& state) {
  state.verifying_files = false;
  state.update_events.launch(
      "installation",
      [folder = state.game_folder, address = state.addresses.update, plan = *state.update_plan,
       repaint = state.repaint](commun::Task<maj::UpdateEvent>& task) {
        maj::run_installation_task(folder, address, plan, task.stop_flag(), task.sender(), repaint);
      },
      {state.pause_flag, state.repaint});
}

void start_status_follow(AppState& state) {
  state.status_events.launch(
      "état des serveurs",
      [base = state.service_base, repaint = state.repaint](commun::Task<maintenance::StatusEvent>& task) {
        maintenance::StatusTaskOptions options;
        options.interval = config::status_poll_period;
        maintenance::run_status_task(base, task.sender(), repaint, std::move(options));
      },
      {.repaint = state.repaint});
}

void start_token_check(AppState& state, std::string token) {
  // The token is recorded on the account before it is moved into the task.
  state.account.checked_token = token;
  state.token_check.launch(
      "vérification de la session",
      [base = state.service_base, token = std::move(token),
       repaint = state.repaint](commun::Task<compte::TokenCheckResult>& task) {
        compte::run_token_check_task(base, token, task.sender(), repaint);
      },
      {.repaint = state.repaint});
}

void start_sign_in(AppState& state) {
  // A running sign-in task makes further requests do nothing.
  if (state.sign_in) return;  // one sign-in at a time
  auto begun = compte::begin_sign_in(state.account, state.addresses.game);
  // When begin_sign_in gives no start, no task is launched.
  if (!begun) return;
  state.sign_in.launch(
      "connexion",
      [start = std::move(*begun), repaint = state.repaint](commun::Task<compte::SignInResult>& task) mutable {
        compte::run_sign_in_task(std::move(start.service_base), std::move(start.pseudo), std::move(start.password),
                                 task.sender(), std::move(repaint));
      },
      {.repaint = state.repaint});
}

void start_self_update(AppState& state, const ExecutablePath& executable_path) {
  if (!state.launcher_update) return;
  // The offer is copied before the checks so the task keeps it even if state.launcher_update
  // changes later.
  const maj::InfoLauncher offer = *state.launcher_update;
  if (update_task_running(state)) return;
  // An injected executable_path edge replaces the platform lookup; a lookup failure is logged and
  // shown as a banner, and no task starts.
  auto executable = executable_path ? executable_path() : plateforme::executable_path();
  if (!executable) {
    log_line(fill("chemin du launcher inconnu : {}", executable.error().message()));
    state.notices.launcher_banner = pick("Le launcher n'a pas pu se mettre à jour.", "The launcher could not update itself.");
    return;
  }
  state.notices.launcher_banner.reset();
  state.self_update.launch(
      "mise à jour du launcher",
      [inputs = maj::SelfUpdateInputs{offer, state.addresses.update, *executable, state.arguments},
       repaint = state.repaint](commun::Task<maj::SelfUpdateResult>& task) mutable {
        maj::self_update(std::move(inputs), task.sender(), std::move(repaint));
      },
      {.repaint = state.repaint});
}


// Runs every frame while the folder section is shown, and after a folder is picked.
void follow_folder_text(AppState& state) {
  // Resume is offered only in the paused download's own folder; the notice
  // says where the download is when the player points elsewhere.
  if (state.paused_download && !state.installed_version) {
    std::string notice =
        download_paused_here(state)
            ? pause_notice()
            : pick("Le téléchargement en pause reste dans l'ancien dossier : ici, l'installation repartira du début.",
                   "The paused download stays in the old folder: here the installation will start from the "
                   "beginning.");
    // Assigning and repainting only when the text differs keeps a frame that runs this from asking
    // for another frame every time.
    if (state.notices.information != notice) {
      state.notices.information = std::move(notice);
      state.repaint.request_repaint();  // the footer shows it at once
    }
  }

  FreeSpace& space = state.free_space;
  // Typing a path letter by letter launches one measure for the first text; the texts typed while
  // it runs are skipped, and the first frame after it ends measures the latest text.
  if (space.task.running()) return;  // one measure at a time; the next frame asks for a newer text
  std::string text = commun::trim(state.folder_display_text);
  // A text already measured is not measured again.
  if (space.asked == text) return;
  space.asked = text;
  auto measure = space.measure;
  // Without an injected measure, the free space near the folder is read from the disk.
  if (!measure) measure = [](const fs::path& folder) { return maj::free_space_near(folder); };
  space.task.launch(
      "espace libre",
      [text = std::move(text), measure = std::move(measure),
       repaint = state.repaint](commun::Task<FreeSpaceAnswer>& task) {
        std::optional<std::uint64_t> bytes = measure(plateforme::path_from_utf8(text));
        // The answer carries the text it was measured for, since the field may have changed by the
        // time it arrives.
        task.send(FreeSpaceAnswer{text, bytes});
        repaint.request_repaint();
      },
      {.repaint = state.repaint});
}

// The result is discarded because the sign-out logs and reports a kept record itself.
void sign_out(AppState& state) {
  // A record the store kept is logged and told in the notice by the sign-out itself.
  (void)compte::sign_out(state.account, *state.credentials);
}

// The address is resolved with the current language and the news site; a failure is only logged,
// and no notice is shown.
void open_site_page(fenetre::Context& context, const AppState& state, std::string_view address) {
  auto page = actus::open_site_page_address(address, commun::current_language(), actus::news_site(state.addresses));
  if (!page) {
    log_line(page.error());
    return;
  }
  if (!context.open_address(*page)) log_line("navigateur : ouverture de la page impossible");
}

void play_game(AppState& state, fenetre::Context& context, const compte::LaunchEdges& edges) {
  compte::LaunchRequest request;
  request.installed_version = state.installed_version;
  request.session = state.account.session;
  const auto& status = state.status.last();
  // Maintenance counts as in progress only when the last status has one whose window covers the
  // current time.
  request.maintenance_in_progress =
      status.maintenance && maintenance::maintenance_in_progress(*status.maintenance, Clock::now());
  request.game_folder = state.game_folder;
  request.data_folder = state.data_folder;
  request.game_address = state.addresses.game;
  compte::LaunchOutcome outcome = compte::launch_game(request, edges);
  // A sign-out asked for by the launch runs with its own notice before the launch notice changes.
  if (outcome.sign_out_notice) (void)compte::sign_out(state.account, *state.credentials, *outcome.sign_out_notice);
  switch (outcome.notice_change) {
    case compte::LaunchOutcome::Notice::keep:
      break;
    case compte::LaunchOutcome::Notice::replace:
      state.notices.game_launch = outcome.notice;
      break;
    case compte::LaunchOutcome::Notice::clear:
      state.notices.game_launch.reset();
      break;
  }
  // The window is minimised last, after the notices are set.
  if (outcome.minimise) context.minimise();
}

}  // namespace

// Every intent goes to exactly one handler. A repaint is asked for afterwards even when the
// handler refused or did nothing.
void carry_out(const Intent& intent, fenetre::Context& context, AppState& state, const ActionEdges& edges) {
  std::visit(commun::overloaded{
                 [&](const intent::SetLanguage& i) { switch_language(state, i.language); },
                 [&](const intent::ChooseFolder&) { choose_folder(state, edges); },
                 [&](const intent::InstallOrUpdate&) { install_or_update(state); },
                 [&](const intent::Pause&) { state.update_events.pause(); },
                 [&](const intent::MoveInstallation&) { move_installation(state, edges); },
                 [&](const intent::VerifyFiles&) { verify_files(state); },
                 // Never beside another update task (Retry after a failure while the launcher updates itself).
                 [&](const intent::CheckForUpdates&) {
                   // A check runs only when no update task is running.
                   if (!update_task_running(state)) start_update_check(state);
                 },
                 [&](const intent::Play&) { play_game(state, context, edges.launch); },
                 [&](const intent::UpdateLauncher&) { start_self_update(state, edges.executable_path); },
                 [&](const intent::OpenSitePage& i) { open_site_page(context, state, i.address); },
                 [&](const intent::OpenCommunity& i) { open_community_link(context, i.link); },
                 [&](const intent::SignIn&) { start_sign_in(state); },
                 [&](const intent::SignOut&) { sign_out(state); },
                 [&](const intent::AnnounceProgress&) { ++state.progress_requests; },
             },
             intent);
  // The frame that raised it still shows the old state (a picked folder, a
  // refusal, the header of a player who just signed in): draw again now
  // rather than at the next input or timer.
  state.repaint.request_repaint();
}

// The update check, news fetch and status follow always start; the session check starts only with
// a stored token.
void start_up_tasks(AppState& state, std::optional<std::string> stored_token) {
  start_update_check(state);
  start_news_fetch(state);
  if (stored_token) start_token_check(state, std::move(*stored_token));
  start_status_follow(state);
}

void follow_frame(AppState& state) {
  // The folder text is followed only while its section is on screen, so no free-space measure
  // starts otherwise.
  if (game_card::folder_section_shown(state)) follow_folder_text(state);
}

void open_community_link(fenetre::Context& context, std::string_view link) {
  // Only links that pass is_community_link are opened; a refused one is logged without the link
  // itself.
  if (!maintenance::is_community_link(link)) {
    log_line("lien de la communauté refusé");
    return;
  }
  // A failure to open is only logged.
  if (!context.open_address(std::string(link))) log_line("navigateur : ouverture du lien de la communauté impossible");
}

}  // namespace interface
