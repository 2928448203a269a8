// The panels drawn in the frame. A panel that is not written yet has an empty
// hook here: its area stays empty.
#include "interface/bandeau_launcher.hpp"
#include "interface/cadre.hpp"
#include "interface/launcher.hpp"
#include "interface/panneaux.hpp"

namespace interface {

const FrameHooks& launcher_panels() {
  static const FrameHooks hooks = [] {
    FrameHooks panels;
    panels.launcher_banner = [](fenetre::Context&, AppState& state) {
      if (draw_launcher_banner(state)) launcher_update_clicked(state);
    };
    panels.action_bar = draw_action_bar;
    panels.game_card = draw_game_card;
    // Each panel's request is carried out once the panel is drawn.
    panels.header = [](fenetre::Context& context, AppState& state, const ImRect& area) {
      if (auto request = header(state, area)) carry_out(*request, context, state);
    };
    panels.news = [](fenetre::Context& context, AppState& state, const ImRect& area) {
      if (auto request = news_column(state, area)) carry_out(*request, context, state);
    };
    panels.sign_in_card = [](fenetre::Context& context, AppState& state, bool compact) {
      if (auto request = sign_in_card(state, compact)) carry_out(*request, context, state);
    };
    panels.shortcuts_card = [](fenetre::Context& context, AppState& state, bool) {
      if (auto request = shortcuts_card(state)) carry_out(*request, context, state);
    };
    return panels;
  }();
  return hooks;
}

}  // namespace interface
