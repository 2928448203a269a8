// The panels drawn in the frame. A panel that is not written yet has an empty
// hook here: its area stays empty.
#include "interface/cadre.hpp"
#include "interface/panneaux.hpp"

namespace interface {

const FrameHooks& launcher_panels() {
  static const FrameHooks hooks = [] {
    FrameHooks panels;
    panels.launcher_banner = [](fenetre::Context&, AppState& state) { launcher_banner_text_row(state); };
    panels.action_bar = draw_action_bar;
    panels.game_card = draw_game_card;
    return panels;
  }();
  return hooks;
}

}  // namespace interface
