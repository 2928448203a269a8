#pragma once
// The panels of the footer and of the game card: each draws from AppState
// and returns the action it raises, in the toolkit's one-widget-one-function
// manner. Their rules live in the *_regles files beside them.
#include <optional>
#include <string>
#include <string_view>

#include <imgui.h>
#include <imgui_internal.h>

#include "fenetre/fenetre.hpp"
#include "interface/etat.hpp"

namespace interface {

// The footer's content: Play at the right end, the update button left of it,
// the status block in the rest. Play starts the game at once.
std::optional<UserAction> draw_action_bar(fenetre::Context& context, AppState& state, const ImRect& area);

// The status block in `area`; may flip the details toggle.
void draw_status_block(AppState& state, const ImRect& area);

// The `details-echec` floating panel, its bottom 12 above `status_top`;
// drawn only while the status is Failed and the toggle is on.
void draw_failure_details(const AppState& state, float status_top);

// The game card's content, inside its card frame.
std::optional<UserAction> draw_game_card(fenetre::Context& context, AppState& state, bool compact);

namespace reperes_texte {
// Records, for the tests, a text drawn inside the landmark `container`:
// "texte:<container>:<part>" with the text's own rectangle.
void note(std::string_view container, std::string_view part, ImVec2 min, ImVec2 max);
}  // namespace reperes_texte

}  // namespace interface
