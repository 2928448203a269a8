#pragma once
// Keyboard reach for the hand-drawn widgets. Dear ImGui 1.86 stops Tab only
// at text fields, starts Tab over from the first item when no field is being
// edited, and presses a focused item with Space only. These helpers make a
// hand-drawn item a Tab stop that Tab and Shift+Tab walk through in drawing
// order, press it with Enter as well, and tell it when it holds the keyboard
// focus so that it shows a ring.
#include <imgui.h>
#include <imgui_internal.h>

namespace theme {

// Once a frame, before the first item.
void keyboard_frame_start();

// ImGui::ItemAdd for an item that is a Tab stop (while enabled).
bool add_tab_stop(const ImRect& rect, ImGuiID id);

struct KeyboardFocus {
  bool focused = false;  // holds the keyboard focus, which is shown
  bool entered = false;  // Enter was pressed on it this frame
};
// For an item that is a Tab stop, right after its behaviour.
KeyboardFocus keyboard_focus(ImGuiID id);

struct HandButton {
  bool clicked = false;  // pointer, Space or Enter
  bool hovered = false;
  bool held = false;
  bool focused = false;
};
// An invisible button over `rect` that the pointer and the keyboard reach;
// its focus ring (`rounding` at the corners) is drawn over the window's
// content, since its owner paints the item after this call.
HandButton hand_button(ImGuiID id, const ImRect& rect, float rounding = 6);

// The focus ring: 2 pt of light gold, 4 pt outside `rect`.
void focus_ring(ImDrawList* draw, const ImRect& rect, float rounding);

}  // namespace theme
