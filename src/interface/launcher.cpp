#include "interface/launcher.hpp"

#include <cstdlib>
#include <exception>
#include <thread>

#include "actus/nettoyage.hpp"
#include "commun/utf8.hpp"
#include "compte/connexion.hpp"
#include "compte/lancement.hpp"
#include "compte/verification.hpp"
#include "config/periode_etat.hpp"
#include "interface/langue_choix.hpp"
#include "interface/panneaux_regles.hpp"
#include "journal/journal.hpp"
#include "maj/auto_maj.hpp"
#include "maj/deplacement.hpp"
#include "maj/dossier_cible.hpp"
#include "maj/installation.hpp"
#include "maj/verification.hpp"
#include "plateforme/plateforme.hpp"
#include "signature/signature.hpp"

namespace interface {

using commun::fill;
using commun::fill_pair;
using commun::pick;
using journal::log_line;

namespace {

// A failure's texts as stored: an answer from a server may be any length.
status::Failed bounded_failure(const maj::FailureTexts& failure) {
  return status::Failed{panels::bounded_text(failure.title, panels::failure_title_limit),
                        panels::bounded_text(failure.explanation, panels::server_text_limit),
                        panels::bounded_text(failure.detail, panels::failure_detail_limit)};
}

// A player name from the server or the credential store, as the window keeps
// it: at most the longest name the form accepts.
std::string bounded_player_name(std::string_view name) {
  return panels::bounded_text(name, panels::player_name_limit);
}

std::string pause_notice() {
  return pick("Téléchargement en pause : il reprendra où il s'est arrêté au prochain clic.",
              "Download paused: it will resume where it stopped on your next click.");
}

}  // namespace

void start_task(std::function<void()> body) {
  std::thread([body = std::move(body)] {
    try {
      body();
    } catch (const std::exception& e) {
      log_line(fill("tâche interrompue : {}", e.what()));
    } catch (...) {
      log_line("tâche interrompue");
    }
  }).detach();
}

Launcher::Launcher(fenetre::Context& context, std::vector<std::string> arguments,
                   const std::function<void(AppState&)>& load_pictures) {
  state_.repaint = context.repaint_handle();
  state_.arguments = std::move(arguments);

  state_.data_folder = config::resolve_data_folder(state_.arguments);
  journal::set_log_path(state_.data_folder / "launcher.log");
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
  if (state_.account.session) state_.account.session->pseudo = bounded_player_name(state_.account.session->pseudo);
  state_.account.pseudo_field = bounded_player_name(state_.account.pseudo_field);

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

  start_update_check();
  start_news_fetch();
  if (token) {
    auto [sender, receiver] = commun::make_channel<compte::TokenCheckResult>();
    state_.token_check.start(std::move(receiver));
    state_.account.checked_token = *token;
    compte::start_token_check_task(state_.service_base, *token, std::move(sender), state_.repaint);
  }
  auto [sender, receiver] = commun::make_channel<maintenance::StatusEvent>();
  state_.status_events.start(std::move(receiver));
  start_task([base = state_.service_base, sender = std::move(sender), repaint = state_.repaint] {
    maintenance::StatusTaskOptions options;
    options.interval = config::status_poll_period;
    maintenance::run_status_task(base, sender, repaint, std::move(options));
  });
}

void Launcher::start_update_check() {
  state_.update_events.stop();
  state_.update_status = status::Checking{};
  state_.details_open = false;
  auto [sender, receiver] = commun::make_channel<maj::UpdateEvent>();
  state_.update_events.start(std::move(receiver));
  start_task([address = state_.addresses.update, sender = std::move(sender), repaint = state_.repaint] {
    maj::check_for_updates(address, sender, repaint);
  });
}

void Launcher::start_news_fetch() {
  auto [sender, receiver] = commun::make_channel<actus::NewsEvent>();
  state_.news_events.start(std::move(receiver));
  start_task([folder = state_.data_folder, langue = commun::current_language(),
              site = actus::news_site(state_.addresses), sender = std::move(sender), repaint = state_.repaint] {
    actus::run_news_task(folder, langue, site, sender, repaint);
  });
}

void Launcher::start_installation() {
  auto [sender, receiver] = commun::make_channel<maj::UpdateEvent>();
  state_.update_events.start(std::move(receiver));
  start_task([folder = state_.game_folder, address = state_.addresses.update, plan = *state_.update_plan,
              pause = state_.pause_flag, sender = std::move(sender), repaint = state_.repaint] {
    maj::run_installation_task(folder, address, plan, pause, sender, repaint);
  });
}

void Launcher::handle(maj::UpdateEvent event) {
  std::visit(
      commun::overloaded{
          [&](maj::LauncherUpdateAvailable& e) { state_.launcher_update = std::move(e.launcher); },
          [&](maj::CheckFinished& e) {
            state_.update_events.stop();
            state_.last_check_failed = !e.result;
            if (e.result) {
              log_line(fill("version publiée : {}", e.result->version.text()));
              state_.update_plan = std::move(*e.result);
              state_.last_check = Clock::now();
              state_.update_status = status::Idle{};
            } else {
              state_.update_status = bounded_failure(e.result.error());
            }
          },
          [&](maj::Phase& e) { state_.update_status = status::Phase{std::move(e.text)}; },
          [&](maj::Progress& e) {
            state_.speed.add_sample(Clock::now(), e.done);
            state_.update_status = status::Progress{e.size_known, e.total, e.done};
          },
          [&](maj::InstallFinished& e) {
            state_.update_events.stop();
            state_.installed_version = maj::installed_version(state_.game_folder);
            std::visit(commun::overloaded{
                           [&](const maj::InstallPaused&) {
                             log_line("téléchargement mis en pause par le joueur");
                             state_.paused_download = state_.game_folder;
                             state_.notices.information = pause_notice();
                             state_.update_status = status::Idle{};
                           },
                           [&](const maj::VersionNumber& version) {
                             log_line(fill("version {} installée", version.text()));
                             state_.paused_download.reset();
                             state_.notices.information.reset();
                             state_.update_status = status::Idle{};
                           },
                           [&](const maj::FailureTexts& failure) {
                             state_.paused_download.reset();
                             state_.update_status = bounded_failure(failure);
                           },
                       },
                       e.outcome);
          },
          [&](maj::MoveFinished& e) {
            state_.update_events.stop();
            if (e.result) {
              set_game_folder(state_, *e.result);
              state_.notices.information = pick("Le jeu a été déplacé.", "The game has been moved.");
            } else {
              state_.notices.error = e.result.error();
            }
            if (!state_.update_plan) {
              state_.update_status =
                  status::Failed{pick("Recherche de mises à jour impossible", "Cannot check for updates"),
                                 pick("Cliquez sur Réessayer.", "Click Retry."), ""};
            } else {
              state_.update_status = status::Idle{};
            }
          },
      },
      event);
}

void Launcher::handle_news(actus::NewsEvent event, fenetre::Context& context) {
  std::visit(commun::overloaded{
                 [&](actus::ArticleList& list) { take_news_list(list, context); },
                 [&](const actus::NewsPicture& picture) { take_news_picture(picture, context); },
                 [&](const actus::NewsFailure&) { state_.news_state = NewsState::failed; },
             },
             event);
}

void Launcher::take_news_list(actus::ArticleList& list, fenetre::Context& context) {
  state_.news = std::move(list.articles);
  for (auto& post : state_.news) post.categorie = panels::bounded_text(post.categorie, panels::category_limit);
  for (auto it = state_.news_textures.begin(); it != state_.news_textures.end();) {
    bool listed = false;
    for (const auto& a : state_.news) listed = listed || a.id == it->first;
    if (listed) {
      ++it;
    } else {
      context.release_texture(it->second);
      state_.news_picture_sizes.erase(it->first);
      context.data_store().erase(fill("actu-{}", it->first));
      it = state_.news_textures.erase(it);
    }
  }
  if (list.fresh) state_.news_state = NewsState::done;
}

void Launcher::take_news_picture(const actus::NewsPicture& picture, fenetre::Context& context) {
  // The texture is named after the post: "actu-<id>".
  TextureId texture = context.upload_texture(picture.picture.rgba, picture.picture.width, picture.picture.height,
                                             fenetre::Filtering::linear);
  if (auto old = state_.news_textures.find(picture.id); old != state_.news_textures.end()) {
    context.release_texture(old->second);
    state_.news_textures.erase(old);
  }
  // A failed upload leaves no name behind: the released one must never be drawn.
  if (texture != 0) {
    state_.news_textures[picture.id] = texture;
    state_.news_picture_sizes[picture.id] = {picture.picture.width, picture.picture.height};
    context.data_store()[fill("actu-{}", picture.id)] = texture;
  } else {
    state_.news_picture_sizes.erase(picture.id);
    context.data_store().erase(fill("actu-{}", picture.id));
  }
}

void Launcher::poll_channels(fenetre::Context& context) {
  // 1. Update events, all of them, in order.
  state_.update_events.drain([&](maj::UpdateEvent event) { handle(std::move(event)); });
  // 2. Token check: one message.
  state_.token_check.drain([&](compte::TokenCheckResult result) {
    state_.token_check.stop();
    // Ignored when the session changed since the check started.
    compte::apply_token_check_result(state_.account, result, *state_.credentials);
  });
  // 3. Sign-in: one message.
  state_.sign_in.drain([&](compte::SignInResult result) {
    state_.sign_in.stop();
    // The server's texts are stored bounded: a huge answer never reaches the drawing.
    if (auto* message = std::get_if<compte::SignInMessage>(&result)) {
      message->text = panels::bounded_text(message->text, panels::server_text_limit);
    }
    if (auto* session = std::get_if<compte::Session>(&result)) session->pseudo = bounded_player_name(session->pseudo);
    if (compte::apply_sign_in_result(state_.account, std::move(result), *state_.credentials)) {
      state_.notices.game_launch.reset();
    }
  });
  // 4. Self-update: one message.
  state_.self_update.drain([&](maj::SelfUpdateResult result) {
    state_.self_update.stop();
    if (result.result) {
      end_process(0);
    } else {
      state_.notices.launcher_banner = result.result.error();
    }
  });
  // 5. News: all waiting messages.
  state_.news_events.drain([&](actus::NewsEvent event) { handle_news(std::move(event), context); });
  // 6. Status: all waiting messages.
  state_.status_events.drain([&](maintenance::StatusEvent event) {
    if (auto line = state_.status.apply(std::move(event))) log_line(*line);
  });
  take_free_space(state_);
}

void Launcher::schedule_repaint() { state_.repaint.request_repaint_after(state_.status.repaint_interval()); }

void Launcher::switch_language(commun::Langue langue) {
  if (langue == commun::current_language()) return;
  commun::set_language(langue);
  log_line(fill("langue choisie : {}", commun::language_code(langue)));
  state_.launcher_config.langue = std::string(commun::language_code(langue));
  config::save_launcher_config_logged(state_.launcher_config, state_.data_folder);
  clear_language_notices(state_);
  if (std::holds_alternative<status::Failed>(state_.update_status) && !update_task_running(state_)) {
    start_update_check();
  }
  start_news_fetch();
}

void Launcher::start_sign_in() { interface::start_sign_in(state_); }

void Launcher::sign_out() { interface::sign_out(state_); }

void start_sign_in(AppState& state) {
  if (state.sign_in) return;  // one sign-in at a time
  auto start = compte::begin_sign_in(state.account, state.addresses.game);
  if (!start) return;
  auto [sender, receiver] = commun::make_channel<compte::SignInResult>();
  state.sign_in.start(std::move(receiver));
  compte::start_sign_in_task(std::move(start->service_base), std::move(start->pseudo), std::move(start->password),
                             std::move(sender), state.repaint);
}

void sign_out(AppState& state) {
  // A record the store kept is logged and told in the notice by the sign-out itself.
  (void)compte::sign_out(state.account, *state.credentials);
}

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
    if (state.notices.information != notice) {
      state.notices.information = std::move(notice);
      state.repaint.request_repaint();  // the footer, drawn before the card, shows it at once
    }
  }

  FreeSpace& space = state.free_space;
  if (space.task.running()) return;  // one measure at a time; the next frame asks for a newer text
  std::string text = commun::trim(state.folder_display_text);
  if (space.asked == text) return;
  space.asked = text;
  auto [sender, receiver] = commun::make_channel<FreeSpaceAnswer>();
  space.task.start(std::move(receiver));
  auto measure = space.measure;
  if (!measure) measure = [](const fs::path& folder) { return maj::free_space_near(folder); };
  start_task([text = std::move(text), measure = std::move(measure), sender = std::move(sender),
              repaint = state.repaint] {
    std::optional<std::uint64_t> bytes = measure(plateforme::path_from_utf8(text));
    sender.send(FreeSpaceAnswer{text, bytes});
    repaint.request_repaint();
  });
}

void take_free_space(AppState& state) {
  state.free_space.task.drain([&](FreeSpaceAnswer answer) {
    state.free_space.task.stop();
    state.free_space.last = std::move(answer);
  });
}

void open_site_page(fenetre::Context& context, const AppState& state, std::string_view address) {
  auto page = actus::open_site_page_address(address, commun::current_language(), actus::news_site(state.addresses));
  if (!page) {
    log_line(page.error());
    return;
  }
  if (!context.open_address(*page)) log_line("navigateur : ouverture de la page impossible");
}

void open_community_link(fenetre::Context& context, std::string_view link) {
  if (!maintenance::is_community_link(link)) {
    log_line("lien de la communauté refusé");
    return;
  }
  if (!context.open_address(std::string(link))) log_line("navigateur : ouverture du lien de la communauté impossible");
}

void carry_out(const PanelRequest& request, fenetre::Context& context, AppState& state) {
  std::visit(commun::overloaded{
                 [&](const request::OpenSitePage& r) { open_site_page(context, state, r.address); },
                 [&](const request::OpenCommunity& r) { open_community_link(context, r.link); },
                 [&](const request::SignIn&) { start_sign_in(state); },
                 [&](const request::SignOut&) { sign_out(state); },
             },
             request);
  // Panels drawn before this one (the header for a sign-in card's request,
  // the card for the account menu's) still show the old state: draw again now
  // rather than at the next input or timer.
  state.repaint.request_repaint();
}

void play_game(AppState& state, fenetre::Context& context, const compte::LaunchEdges& edges) {
  compte::LaunchRequest request;
  request.installed_version = state.installed_version;
  request.session = state.account.session;
  const auto& status = state.status.last();
  request.maintenance_in_progress =
      status.maintenance && maintenance::maintenance_in_progress(*status.maintenance, Clock::now());
  request.game_folder = state.game_folder;
  request.data_folder = state.data_folder;
  request.game_address = state.addresses.game;
  compte::LaunchOutcome outcome = compte::launch_game(request, edges);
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
  if (outcome.minimise) context.minimise();
}

void Launcher::play(fenetre::Context& context, const compte::LaunchEdges& edges) { play_game(state_, context, edges); }

void Launcher::install_or_update() {
  if (!state_.update_plan || update_task_running(state_)) return;
  state_.notices.information.reset();
  if (!state_.installed_version) {
    fs::path folder = plateforme::path_from_utf8(commun::trim(state_.folder_display_text));
    if (folder != state_.game_folder && maj::installed_version(folder)) {
      set_game_folder(state_, folder);
      return;
    }
    maj::FolderCheck check =
        maj::check_target_folder(folder, maj::space_needed_for_first_installation(*state_.update_plan));
    if (auto refusal = maj::folder_check_text(check)) {
      state_.notices.error = pick(*refusal);
      return;
    }
    set_game_folder(state_, folder);
  }
  state_.paused_download.reset();  // this installation resumes it, or starts afresh elsewhere
  state_.pause_flag->store(false);
  state_.speed.clear();
  state_.update_status = status::Phase{pick("Préparation", "Preparing")};
  start_installation();
}

void Launcher::move_installation() {
  if (update_task_running(state_)) return;
  state_.notices.information.reset();
  state_.notices.error.reset();
  if (plateforme::game_is_running()) {
    state_.notices.error = pick("Fermez le jeu avant de changer de dossier.", "Close the game before changing folders.");
    return;
  }
  auto picked = pick_folder(state_.game_folder);
  if (!picked) return;
  const fs::path target = maj::adjust_picked_folder(*picked);
  const maj::MoveCheck check = maj::check_move(state_.game_folder, target);
  switch (check.outcome) {
    case maj::MoveCheck::Outcome::same_folder:
      return;
    case maj::MoveCheck::Outcome::adopt:
      set_game_folder(state_, target);
      state_.notices.information = pick("Installation existante reprise dans ce dossier.",
                                        "Existing installation found in this folder: it is used as is.");
      return;
    case maj::MoveCheck::Outcome::refused:
      if (auto refusal = maj::folder_check_text(check.refusal)) state_.notices.error = pick(*refusal);
      return;
    case maj::MoveCheck::Outcome::accepted:
      break;
  }
  state_.update_status = status::Phase{pick("Déplacement du jeu", "Moving the game")};
  auto [sender, receiver] = commun::make_channel<maj::UpdateEvent>();
  state_.update_events.start(std::move(receiver));
  // launcher.json names the new folder before the old one loses anything, so
  // a crash during the deletion never leaves the record on a half-deleted game.
  start_task([from = state_.game_folder, to = target, sender = std::move(sender), repaint = state_.repaint,
              config = state_.launcher_config, data = state_.data_folder]() mutable {
    maj::move_installation(from, to, sender, repaint, [&](const fs::path& folder) {
      config.dossierJeu = plateforme::path_to_utf8(folder);
      return config::save_launcher_config(config, data);
    });
  });
}

void Launcher::carry_out(const UserAction& action, fenetre::Context& /*context*/) {
  std::visit(commun::overloaded{
                 [&](const action::SetLanguage& a) { switch_language(a.langue); },
                 [&](const action::ChooseFolder&) {
                   if (auto picked = pick_folder(plateforme::path_from_utf8(commun::trim(state_.folder_display_text)))) {
                     state_.folder_display_text = plateforme::path_to_utf8(maj::adjust_picked_folder(*picked));
                     state_.notices.error.reset();
                     follow_folder_text(state_);
                   }
                 },
                 [&](const action::InstallOrUpdate&) { install_or_update(); },
                 [&](const action::Pause&) { state_.pause_flag->store(true); },
                 [&](const action::MoveInstallation&) { move_installation(); },
                 // Never beside another update task (Retry after a failure while the launcher updates itself).
                 [&](const action::CheckForUpdates&) {
                   if (!update_task_running(state_)) start_update_check();
                 },
             },
             action);
  // The action ran after the frame was drawn: show its outcome (a picked
  // folder, a refusal) now rather than at the next input or timer.
  state_.repaint.request_repaint();
}

}  // namespace interface
