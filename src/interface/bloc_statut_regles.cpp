/*
 * Turns the update engine's state into the status block's content without drawing. status_content
 * visits the update status variant and picks the icon, title, colour, line and kind of bar, then
 * appends any information notice. transfer_line builds the download line from the done and total
 * counts and the speed. needed_height and top_gap give the height estimate and the vertical
 * centring that the drawing code relies on, and account_notice and dismiss_text feed the account
 * row.
 */
#include "interface/bloc_statut_regles.hpp"

#include <cmath>

#include "interface/formats.hpp"
#include "maj/manifeste.hpp"

namespace interface::status_block {

using commun::fill_pair;
using commun::pick;
namespace c = theme::colours;

std::string transfer_line(const status::Progress& progress, double speed, commun::Langue language) {
  const bool french = language == commun::Langue::fr;
  const char* unit = french ? "Mo" : "MB";
  // The "done / total" form appears only with a known, non-zero total; otherwise only the done
  // amount is shown.
  const bool sized = progress.size_known && progress.total > 0;
  std::string line = sized ? commun::fill("{} / {} {}", progress_number(progress.done, language),
                                          progress_number(progress.total, language), unit)
                           : commun::fill("{} {}", progress_number(progress.done, language), unit);
  // A speed of 1 or less shows neither a rate nor a time left.
  if (speed > 1) {
    line += commun::fill(" · {} {}/s", progress_number(static_cast<std::uint64_t>(speed), language), unit);
    // The done < total test keeps the unsigned subtraction from wrapping. With 250 left at 100 per
    // second, ceil(2.5) gives 3 seconds.
    if (progress.size_known && progress.done < progress.total) {
      const auto left = static_cast<std::uint64_t>(std::ceil(static_cast<double>(progress.total - progress.done) / speed));
      line += french ? commun::fill(" · {} restantes", duration(left)) : commun::fill(" · {} left", duration(left));
    }
  }
  return line;
}

// check_age_seconds is used only by the up-to-date line; speed is used only by the Progress
// branch.
StatusContent status_content(const AppState& state, std::optional<std::uint64_t> check_age_seconds, double speed) {
  StatusContent content;
  const auto& installed = state.installed_version;
  const auto& plan = state.update_plan;
  const commun::Langue language = commun::current_language();
  std::visit(
      [&](const auto& s) {
        using S = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<S, status::Checking>) {
          content.icon = StatusIcon::spinner;
          content.title = pick("Vérification", "Checking");
          content.title_colour = c::text;
          content.line = pick("Recherche de mises à jour…", "Checking for updates…");
          content.bar = Bar::moving;
        } else if constexpr (std::is_same_v<S, status::Idle>) {
          const maj::GameState game = maj::game_state(installed, plan);
          if (installed && game == maj::GameState::update_available) {
            content.icon = StatusIcon::download;
            content.title = pick("Mise à jour disponible", "Update available");
            content.title_colour = c::gold_light;
            // The archive size is shown only when the plan marks it as known; "required to play"
            // is added when the update is required.
            std::string size = plan->zip_size_known ? commun::fill(" ({})", byte_size(plan->zip_size, language)) : "";
            std::string required = maj::update_required(installed, plan)
                                       ? pick(" · obligatoire pour jouer", " · required to play")
                                       : "";
            content.line = commun::fill("Version {} → {}{}{}", installed->text(), plan->version.text(), size, required);
          } else if (installed) {
            content.icon = StatusIcon::check;
            content.title = pick("Le jeu est à jour", "The game is up to date");
            content.title_colour = c::online;
            content.line = commun::fill("Version {} · {}", installed->text(), check_age(check_age_seconds, language));
          } else if (plan) {
            content.icon = StatusIcon::download;
            content.title = pick("Jeu disponible", "Game available");
            content.title_colour = c::gold_light;
            std::string size;
            if (plan->zip_size_known) {
              size = pick(fill_pair(" · {} à télécharger", " · {} to download", byte_size(plan->zip_size, language)));
            }
            content.line = pick(fill_pair("Version {}{} · dossier à choisir à droite",
                                          "Version {}{} · choose a folder on the right", plan->version.text(), size));
          } else {
            // Neither installed nor planned: no line, so needed_height counts 30 instead of 50
            // unless a notice adds a line.
            content.icon = StatusIcon::warning;
            content.title = pick("Aucune version installée", "No version installed");
            content.title_colour = c::secondary;
          }
        } else if constexpr (std::is_same_v<S, status::Progress>) {
          content.icon = StatusIcon::download;
          content.title = plan ? pick(fill_pair("Téléchargement de la {}", "Downloading of {}", plan->version.text()))
                               : pick("Téléchargement", "Downloading");
          content.title_colour = c::gold_light;
          content.line = transfer_line(s, speed, language);
          // The fraction is done divided by total, computed in double and then narrowed to float;
          // it is determinate only with a known, non-zero total.
          if (s.size_known && s.total > 0) {
            content.bar = Bar::determinate;
            content.fraction = static_cast<float>(static_cast<double>(s.done) / static_cast<double>(s.total));
          } else {
            content.bar = Bar::moving;
          }
        } else if constexpr (std::is_same_v<S, status::Phase>) {
          content.icon = StatusIcon::spinner;
          // A phase shows its own text as the title, under a moving bar.
          content.title = s.text;
          content.title_colour = c::text;
          content.line = pick("Patientez, le launcher travaille.", "Please wait, the launcher is working.");
          content.bar = Bar::moving;
        } else {
          content.icon = StatusIcon::warning;
          content.title = s.title;
          content.title_colour = c::error_text;
          content.failed = true;
          std::string line = s.explanation;
          // With a version installed, the line points out that it can still be launched.
          if (installed) {
            line += pick(fill_pair(" Vous pouvez lancer la version installée ({}).",
                                   " You can launch the installed version ({}).", installed->text()));
          }
          content.line = std::move(line);
        }
      },
      state.update_status);
  // For every status, the information notice goes after " · ", or becomes the whole line when
  // there was none.
  if (state.notices.information) {
    content.line = content.line ? commun::fill("{} · {}", *content.line, *state.notices.information)
                                : *state.notices.information;
  }
  return content;
}

// Fixed row heights: a bar with a line needs 14 + 50 = 64, and a block with nothing optional needs
// 30.
float needed_height(bool bar, bool failed, bool launch_notice, bool line, bool account_notice) {
  return (bar ? 14.0f : 0.0f) + (failed ? 19.0f : 0.0f) + (launch_notice ? 20.0f : 0.0f) +
         (account_notice ? 20.0f : 0.0f) + (line ? 50.0f : 30.0f);
}

// Centres the content by halving the spare height and rounding it to 1/32 pixel: 100 available and
// 64.01 needed give 17.995, which becomes round(575.84) / 32 = 18.
float top_gap(float available, float needed) {
  const float gap = (available - needed) / 2;
  if (gap <= 0) return 0;
  return std::round(gap * 32) / 32;
}

// The text describes what a click will do next, based on the current open state.
std::string details_link_text(bool open) {
  return open ? pick("Masquer les détails", "Hide details") : pick("Afficher les détails", "Show details");
}

}  // namespace interface::status_block

namespace interface::status_block {

std::optional<std::string> account_notice(const AppState& state) {
  // A notice is shown only while signed in; without a session it is hidden but kept.
  if (!state.account.session || !state.account.notice) return std::nullopt;
  return state.account.notice;
}

std::string dismiss_text() { return pick("Masquer", "Dismiss"); }

}  // namespace interface::status_block
