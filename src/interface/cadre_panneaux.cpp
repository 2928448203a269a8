// The panels drawn in the frame. A panel that is not written yet has an empty
// hook here: its area stays empty.
#include "interface/bandeau_launcher.hpp"
#include "interface/cadre.hpp"

namespace interface {

const FrameHooks& launcher_panels() {
  static const FrameHooks hooks = [] {
    FrameHooks panels;
    panels.launcher_banner = [](fenetre::Context&, AppState& state) {
      if (draw_launcher_banner(state)) launcher_update_clicked(state);
    };
    return panels;
  }();
  return hooks;
}

}  // namespace interface
