#pragma once
// The panels of the header, the news column and the right column's sign-in
// and shortcuts cards. Each draws from the state and returns what the player
// asked for; the frame's hooks carry that out (launcher.hpp) once the panel
// is drawn.
#include <optional>
#include <string>
#include <variant>

#include <imgui.h>
#include <imgui_internal.h>

#include "interface/etat.hpp"

namespace interface {

namespace demande {
// A page of the game's website, the language still to be added.
struct OpenSitePage {
  std::string address;
  bool operator==(const OpenSitePage&) const = default;
};
// The status's community link, opened unchanged once checked.
struct OpenCommunity {
  std::string link;
  bool operator==(const OpenCommunity&) const = default;
};
struct SignIn {
  bool operator==(const SignIn&) const = default;
};
struct SignOut {
  bool operator==(const SignOut&) const = default;
};
}  // namespace demande

using PanelRequest = std::variant<demande::OpenSitePage, demande::OpenCommunity, demande::SignIn, demande::SignOut>;

// The sign-in card's content (inside its card frame); only while signed out.
std::optional<PanelRequest> sign_in_card(AppState& state, bool compact);
// The account area at the right end of the header, its left edge returned
// through `left` so that the header can fit what comes before it.
std::optional<PanelRequest> account_area(const AppState& state, const ImRect& header, float* left);
// The header's content: emblem, title, tabs, community link, account area.
// Writes the news tab selection.
std::optional<PanelRequest> header(AppState& state, const ImRect& area);
// The news column inside `nouveautes`: `area` is the column's visible area.
std::optional<PanelRequest> news_column(const AppState& state, const ImRect& area);
// The shortcuts card's content.
std::optional<PanelRequest> shortcuts_card(const AppState& state);

// An invisible button over `rect`; the pointer becomes a hand over it.
bool hot_zone(const char* id, const ImRect& rect, bool* hovered);

// The website's root address (the development override when set).
std::string site_root(const AppState& state);

}  // namespace interface
