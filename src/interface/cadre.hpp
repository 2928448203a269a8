#pragma once
// The main window frame: the header and footer bands, the launcher and
// maintenance banners, and the two-column body. It places the panels; their
// content is drawn by hooks, each given its area and the state. The frame
// keeps nothing between frames: scroll offsets live in the toolkit under the
// scroll areas' identifiers.
#include <functional>
#include <optional>

#include <imgui.h>
#include <imgui_internal.h>

#include "fenetre/fenetre.hpp"
#include "interface/cadre_regles.hpp"
#include "interface/etat.hpp"

namespace interface {

// Content drawn inside a fixed area (a child window covering `area`).
using AreaHook = std::function<void(fenetre::Context&, AppState&, const ImRect& area)>;
// The same, for content that may raise the frame's action.
using ActionAreaHook = std::function<std::optional<UserAction>(fenetre::Context&, AppState&, const ImRect& area)>;
// Content laid out from the cursor, as wide as the available width; its
// height decides the height of what holds it (a banner, a card).
using FlowHook = std::function<void(fenetre::Context&, AppState&, bool compact)>;
using ActionFlowHook = std::function<std::optional<UserAction>(fenetre::Context&, AppState&, bool compact)>;
using BannerHook = std::function<void(fenetre::Context&, AppState&)>;

// An empty hook leaves its area empty.
struct FrameHooks {
  AreaHook header;              // title, navigation, server state, account menu
  ActionAreaHook action_bar;    // footer content; the footer band is already painted
  BannerHook launcher_banner;   // inside the launcher banner's margins
  AreaHook news;                // inside `nouveautes`: the visible area of the left column
  FlowHook sign_in_card;        // inside card frames of `colonne`
  ActionFlowHook game_card;
  FlowHook shortcuts_card;
};

// The panels the launcher draws in the frame today.
const FrameHooks& launcher_panels();

// One frame of the window with the launcher's panels. Returns the action
// raised by the footer's action bar or by the game card, if any.
std::optional<UserAction> draw_frame(fenetre::Context& context, AppState& state);
std::optional<UserAction> draw_frame(fenetre::Context& context, AppState& state, const FrameHooks& hooks);

}  // namespace interface
