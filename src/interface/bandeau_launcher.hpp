#pragma once
// The launcher banner's content: what the offered launcher is, the banner
// text, and the button that asks for the launcher's self-update.
#include "interface/etat.hpp"

namespace interface {

// Draws the banner's row from the state; true when "Update the launcher"
// was clicked on this frame.
bool draw_launcher_banner(const AppState& state);

}  // namespace interface
