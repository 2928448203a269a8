#pragma once
// The panels drawn in the frame. Each draws from AppState and returns what
// the player asked for as an intent (intentions.hpp), in the toolkit's
// one-widget-one-function manner; none starts a task or touches the disk.
// Their rules live in the *_regles files beside them.
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <imgui.h>
#include <imgui_internal.h>

#include "fenetre/fenetre.hpp"
#include "interface/etat.hpp"
#include "interface/intentions.hpp"

namespace interface {

// The footer's content: Play at the right end, the update button left of it,
// the status block in the rest.
std::optional<Intent> draw_action_bar(AppState& state, const ImRect& area);

// The status block in `area`; may flip the details toggle.
void draw_status_block(AppState& state, const ImRect& area);

// The `details-echec` floating panel, its bottom 12 above `status_top`;
// drawn only while the status is Failed and the toggle is on. Escape closes
// it while it holds the keyboard focus.
void draw_failure_details(AppState& state, float status_top);
// For the link that opens the panel, once drawn in its window: gives it the
// keyboard focus back when the panel that took it closes.
void follow_details_focus(ImGuiID link, bool open);

// The game card's content, inside its card frame.
std::optional<Intent> draw_game_card(AppState& state, bool compact);

namespace text_landmarks {
// Records, for the tests, a text drawn inside the landmark `container`:
// "texte:<container>:<part>" with the text's own rectangle.
void note(std::string_view container, std::string_view part, ImVec2 min, ImVec2 max);
}  // namespace text_landmarks


// The sign-in card's content (inside its card frame); only while signed out.
std::optional<Intent> sign_in_card(AppState& state, bool compact);
// The account area at the right end of the header, its left edge returned
// through `left` so that the header can fit what comes before it.
std::optional<Intent> account_area(const AppState& state, const ImRect& header, float* left);
// The header's content: emblem, title, tabs, community link, account area.
// Writes the news tab selection.
std::optional<Intent> header(AppState& state, const ImRect& area);
// The news column inside `nouveautes`: `area` is the column's visible area.
std::optional<Intent> news_column(const AppState& state, const ImRect& area);
// The shortcuts card's content.
std::optional<Intent> shortcuts_card(const AppState& state);

// An invisible button over `rect`; the pointer becomes a hand over it.
bool hot_zone(const char* id, const ImRect& rect, bool* hovered);

// The website's root address (the development override when set).
std::string site_root(const AppState& state);

}  // namespace interface
