// The panels drawn in the frame. Each returns what the player asked for; the
// launcher carries it out after the frame (actions.cpp).
#include "interface/bandeau_launcher.hpp"
#include "interface/cadre.hpp"
#include "interface/panneaux.hpp"

namespace interface {

const FrameHooks& launcher_panels() {
  static const FrameHooks hooks = [] {
    FrameHooks panels;
    panels.launcher_banner = [](fenetre::Context&, AppState& state) -> std::optional<Intent> {
      if (draw_launcher_banner(state)) return intent::UpdateLauncher{};
      return std::nullopt;
    };
    panels.action_bar = [](fenetre::Context&, AppState& state, const ImRect& area) {
      return draw_action_bar(state, area);
    };
    panels.game_card = [](fenetre::Context&, AppState& state, bool compact) { return draw_game_card(state, compact); };
    panels.header = [](fenetre::Context&, AppState& state, const ImRect& area) { return header(state, area); };
    panels.news = [](fenetre::Context&, AppState& state, const ImRect& area) { return news_column(state, area); };
    panels.sign_in_card = [](fenetre::Context&, AppState& state, bool compact) { return sign_in_card(state, compact); };
    panels.shortcuts_card = [](fenetre::Context&, AppState& state, bool) { return shortcuts_card(state); };
    return panels;
  }();
  return hooks;
}

}  // namespace interface
