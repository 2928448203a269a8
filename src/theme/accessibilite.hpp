#pragma once
// The frame's accessibility snapshot, made by the widgets and panels as they
// draw, next to what they paint: the widgets give role, rectangle, states
// and the toolkit's id; the panels give the automation id and the groups.
// Only while a reader listens (recording()): otherwise every call here costs
// one test of a flag, and callers build no text for it.
//
// The reader's requests, named by automation id, are matched to the widgets
// of the last snapshot and delivered to them in the next frame: the widget
// then behaves as if clicked, typed into or reached with Tab.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "accessibilite/arbre.hpp"

namespace theme::a11y {

using accessibilite::Role;

bool recording();

// The frame's edges, around everything drawn (the application's). The window
// node is named `window_name`.
void begin_frame(std::string_view window_name, std::vector<accessibilite::Request> requests);
accessibilite::Snapshot end_frame();
// Nobody listens any more: nothing recorded, the last snapshot forgotten.
void stop();

struct Item {
  Role role = Role::static_text;
  std::string_view name;
  std::string_view description;
  std::uint16_t states = accessibilite::State::enabled;
  std::optional<std::string> value;
  std::optional<double> percent;
  std::uint8_t actions = 0;
  ImRect rect;
  ImGuiID toolkit_id = 0;
  std::string_view id;  // empty: the panel names it right after (name_last)
};
// A leaf under the open group; focus is read from the toolkit.
void add(const Item& item);
// Gives the last item its automation id, and a spoken name to an icon-only one.
void name_last(std::string_view id, std::string_view spoken_name = {});
// Changes the last item's role or description (a link drawn as a button…).
void set_last_role(Role role);
void set_last_description(std::string_view description);
void add_last_states(std::uint16_t states);
// A text shown in the frame.
void text(std::string_view id, std::string_view text, const ImRect& rect);

// Groups nest; children follow their drawing order.
void begin_group(std::string_view id, Role role, std::string_view name, const ImRect& rect,
                 std::uint16_t states = accessibilite::State::enabled);
// `rect`: the group's own, once known (a card measured as it is drawn).
void end_group(std::optional<ImRect> rect = std::nullopt);

// The requests a widget takes this frame (toolkit id of the last snapshot).
bool take_invoke(ImGuiID id);
std::optional<std::string> take_value(ImGuiID id);
bool take_focus(ImGuiID id);

// Moves the keyboard focus to a Tab stop of the current window, shown.
void focus_item(ImGuiID id);

// Ctrl+Shift+P went down this frame: the reader asks for the progress.
bool progress_shortcut_pressed();

}  // namespace theme::a11y
