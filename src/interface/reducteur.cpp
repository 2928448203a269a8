/*
 * Applies the results that background tasks send back to AppState, once per frame, on the drawing
 * thread. drain_tasks pulls every queue in a fixed order and dispatches each message to the
 * matching apply_message overload. Each overload first releases its task's handle, then writes
 * status, notices and data. Texts that come from servers are bounded before they are stored, so
 * drawing never sees a huge string. News pictures are kept as window textures, named "actu-<id>"
 * in the context's data store, and are released when their post leaves the list.
 */
#include "interface/reducteur.hpp"

#include <utility>

#include "commun/langue.hpp"
#include "compte/etat_connexion.hpp"
#include "interface/textes_exterieurs.hpp"
#include "journal/journal.hpp"

namespace interface {

using commun::fill;
using commun::pick;
using journal::log_line;

namespace {

// A failure's texts as stored: an answer from a server may be any length.
status::Failed bounded_failure(const maj::FailureTexts& failure) {
  // The explanation is bounded by the server text limit; the title and detail have their own
  // limits.
  return status::Failed{panels::bounded_text(failure.title, panels::failure_title_limit),
                        panels::bounded_text(failure.explanation, panels::server_text_limit),
                        panels::bounded_text(failure.detail, panels::failure_detail_limit)};
}

void apply_install_end(AppState& state, maj::InstallFinished& finished) {
  state.update_events.release();
  // The installed version is re-read from the game folder whatever the outcome, since a pause or
  // failure may still have changed files.
  state.installed_version = maj::installed_version(state.game_folder);
  // std::exchange reads and clears the verifying flag in one step. A verification run therefore
  // never records a paused download or a pause notice.
  if (std::exchange(state.verifying_files, false)) {
    // The task has logged what it found and repaired.
    std::visit(commun::overloaded{
                   [&](const maj::InstallPaused&) {
                     log_line("vérification des fichiers arrêtée par le joueur");
                     state.update_status = status::Idle{};
                   },
                   [&](const maj::VersionNumber&) { state.update_status = status::Idle{}; },
                   [&](const maj::FailureTexts& failure) { state.update_status = bounded_failure(failure); },
               },
               finished.outcome);
    return;
  }
  std::visit(commun::overloaded{
                 [&](const maj::InstallPaused&) {
                   log_line("téléchargement mis en pause par le joueur");
                   // The folder is remembered so that the paused download can be resumed for that
                   // folder.
                   state.paused_download = state.game_folder;
                   state.notices.information = pause_notice();
                   state.update_status = status::Idle{};
                 },
                 [&](const maj::VersionNumber& version) {
                   log_line(fill("version {} installée", version.text()));
                   state.paused_download.reset();
                   state.notices.information.reset();
                   state.update_status = status::Idle{};
                 },
                 [&](const maj::FailureTexts& failure) {
                   // A failure drops the paused download but leaves the existing notices in place.
                   state.paused_download.reset();
                   state.update_status = bounded_failure(failure);
                 },
             },
             finished.outcome);
}

void take_news_list(AppState& state, actus::ArticleList& list, fenetre::Context& context) {
  state.news = std::move(list.articles);
  // Categories are bounded as the list is stored, so each chip is drawn from a short string.
  for (auto& post : state.news) post.categorie = panels::bounded_text(post.categorie, panels::category_limit);
  for (auto it = state.news_textures.begin(); it != state.news_textures.end();) {
    bool listed = false;
    // Linear scan of the new list for each texture, so the cost grows with posts × textures.
    for (const auto& a : state.news) listed = listed || a.id == it->first;
    if (listed) {
      ++it;
    } else {
      // The texture, its size, its data store name and its map entry are all removed together, so
      // no name is left pointing at a released texture.
      context.release_texture(it->second);
      state.news_picture_sizes.erase(it->first);
      context.data_store().erase(fill("actu-{}", it->first));
      // erase returns the next iterator, which keeps the loop valid while entries are removed.
      it = state.news_textures.erase(it);
    }
  }
  // Only a fresh list marks the news as done; a list that is not fresh leaves the news state
  // unchanged.
  if (list.fresh) state.news_state = NewsState::done;
}

void take_news_picture(AppState& state, const actus::NewsPicture& picture, fenetre::Context& context) {
  // The texture is named after the post: "actu-<id>".
  TextureId texture = context.upload_texture(picture.picture.rgba, picture.picture.width, picture.picture.height,
                                             fenetre::Filtering::linear);
  // The new texture is uploaded before the old one is released, so the post's picture is replaced
  // in one step.
  if (auto old = state.news_textures.find(picture.id); old != state.news_textures.end()) {
    context.release_texture(old->second);
    state.news_textures.erase(old);
  }
  // A failed upload leaves no name behind: the released one must never be drawn.
  if (texture != 0) {
    state.news_textures[picture.id] = texture;
    state.news_picture_sizes[picture.id] = {picture.picture.width, picture.picture.height};
    context.data_store()[fill("actu-{}", picture.id)] = texture;
  } else {
    state.news_picture_sizes.erase(picture.id);
    context.data_store().erase(fill("actu-{}", picture.id));
  }
}

}  // namespace

void apply_message(AppState& state, maj::UpdateEvent event) {
  std::visit(
      commun::overloaded{
          [&](maj::LauncherUpdateAvailable& e) { state.launcher_update = std::move(e.launcher); },
          [&](maj::CheckFinished& e) {
            state.update_events.release();
            // The failure flag follows each check's own result, so one success clears an earlier
            // failure.
            state.last_check_failed = !e.result;
            if (e.result) {
              log_line(fill("version publiée : {}", e.result->version.text()));
              state.update_plan = std::move(*e.result);
              state.last_check = Clock::now();
              state.update_status = status::Idle{};
            } else {
              state.update_status = bounded_failure(e.result.error());
            }
          },
          [&](maj::Phase& e) { state.update_status = status::Phase{std::move(e.text)}; },
          [&](maj::Progress& e) {
            // The sample is taken before the status is replaced, with the bytes done so far, for
            // the speed estimate.
            state.speed.add_sample(Clock::now(), e.done);
            state.update_status = e;
          },
          [&](maj::InstallFinished& e) { apply_install_end(state, e); },
          [&](maj::MoveFinished& e) {
            state.update_events.release();
            if (e.result) {
              set_game_folder(state, *e.result);
              state.notices.information = pick("Le jeu a été déplacé.", "The game has been moved.");
            } else {
              state.notices.error = e.result.error();
            }
            // After a move, a status that has no update plan yet becomes a failure that asks for
            // Retry, since there is nothing to go back to Idle with.
            if (!state.update_plan) {
              state.update_status =
                  status::Failed{pick("Recherche de mises à jour impossible", "Cannot check for updates"),
                                 pick("Cliquez sur Réessayer.", "Click Retry."), ""};
            } else {
              state.update_status = status::Idle{};
            }
          },
      },
      event);
}

void apply_message(AppState& state, const compte::TokenCheckResult& result) {
  state.token_check.release();
  // Ignored when the session changed since the check started.
  compte::apply_token_check_result(state.account, result, *state.credentials);
}

void apply_message(AppState& state, compte::SignInResult&& result) {
  state.sign_in.release();
  // The server's texts are stored bounded: a huge answer never reaches the drawing.
  if (auto* message = std::get_if<compte::SignInMessage>(&result)) {
    // Both the message text and the player name are bounded before the result is applied.
    message->text = panels::bounded_text(message->text, panels::server_text_limit);
  }
  if (auto* session = std::get_if<compte::Session>(&result)) {
    session->pseudo = panels::bounded_player_name(session->pseudo);
  }
  if (compte::apply_sign_in_result(state.account, std::move(result), *state.credentials)) {
    // A successful application clears any game launch notice left from before.
    state.notices.game_launch.reset();
  }
}

bool apply_message(AppState& state, maj::SelfUpdateResult result) {
  state.self_update.release();
  // Returns true on success; drain_tasks passes that on as its end result.
  if (result.result) return true;
  state.notices.launcher_banner = result.result.error();
  return false;
}

void apply_message(AppState& state, maintenance::StatusEvent event) {
  // The status applies the event and may return a line, which is logged only when present.
  if (auto line = state.status.apply(std::move(event))) log_line(*line);
}

void apply_message(AppState& state, FreeSpaceAnswer answer) {
  state.free_space.task.release();
  state.free_space.last = std::move(answer);
}

void apply_message(AppState& state, actus::NewsEvent event, fenetre::Context& context) {
  std::visit(commun::overloaded{
                 [&](actus::ArticleList& list) { take_news_list(state, list, context); },
                 [&](const actus::NewsPicture& picture) { take_news_picture(state, picture, context); },
                 [&](const actus::NewsFailure&) { state.news_state = NewsState::failed; },
             },
             event);
}

bool drain_tasks(AppState& state, fenetre::Context& context) {
  bool end = false;
  state.update_events.drain([&](maj::UpdateEvent event) { apply_message(state, std::move(event)); });
  state.token_check.drain([&](compte::TokenCheckResult result) { apply_message(state, result); });
  state.sign_in.drain([&](compte::SignInResult result) { apply_message(state, std::move(result)); });
  // apply_message is placed before || end so that every self-update result is applied, even once
  // end is already true.
  state.self_update.drain([&](maj::SelfUpdateResult result) { end = apply_message(state, std::move(result)) || end; });
  state.news_events.drain([&](actus::NewsEvent event) { apply_message(state, std::move(event), context); });
  state.status_events.drain([&](maintenance::StatusEvent event) { apply_message(state, std::move(event)); });
  // Free space is drained last, through the same helper that take_free_space exposes for use on
  // its own.
  take_free_space(state);
  return end;
}

void take_free_space(AppState& state) {
  state.free_space.task.drain([&](FreeSpaceAnswer answer) { apply_message(state, std::move(answer)); });
}

}  // namespace interface
