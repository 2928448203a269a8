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
#include "interface/intentions.hpp"

namespace interface {

// Every hook may raise the frame's intent; the first one raised in drawing
// order is the frame's (a frame holds one click or one key).
// Content drawn inside a fixed area (a child window covering `area`).
using AreaHook = std::function<std::optional<Intent>(fenetre::Context&, AppState&, const ImRect& area)>;
// Content laid out from the cursor, as wide as the available width; its
// height decides the height of what holds it (a banner, a card).
using FlowHook = std::function<std::optional<Intent>(fenetre::Context&, AppState&, bool compact)>;
using BannerHook = std::function<std::optional<Intent>(fenetre::Context&, AppState&)>;

// An empty hook leaves its area empty.
struct FrameHooks {
  AreaHook header;             // title, navigation, server state, account menu
  AreaHook action_bar;         // footer content; the footer band is already painted
  BannerHook launcher_banner;  // inside the launcher banner's margins
  AreaHook news;               // inside `nouveautes`: the visible area of the left column
  FlowHook sign_in_card;       // inside card frames of `colonne`
  FlowHook game_card;
  FlowHook shortcuts_card;
};

// The launcher's panels.
const FrameHooks& launcher_panels();

// One frame of the window with the launcher's panels. Returns what the
// player asked for on it, if anything; nothing is carried out here.
std::optional<Intent> draw_frame(fenetre::Context& context, AppState& state);
std::optional<Intent> draw_frame(fenetre::Context& context, AppState& state, const FrameHooks& hooks);

}  // namespace interface
