#include "theme/clavier.hpp"

#include "theme/accessibilite.hpp"
#include "theme/palette.hpp"

namespace theme {

namespace {

// The last frame in which the focused item was one of ours: Tab goes on from
// it only while it is still drawn.
int focused_item_frame = -1;

}  // namespace

void keyboard_frame_start() {
  ImGuiContext& g = *GImGui;
  const bool tab_request = g.NavMoveScoringItems && (g.NavMoveFlags & ImGuiNavMoveFlags_Tabbing) != 0;
  if (tab_request && g.NavTabbingDir == 0 && g.NavId != 0 && !g.NavDisableHighlight &&
      focused_item_frame >= g.FrameCount - 1) {
    g.NavTabbingDir = +1;
  }
}

bool add_tab_stop(const ImRect& rect, ImGuiID id) {
  return ImGui::ItemAdd(rect, id, nullptr, ImGuiItemFlags_Inputable);
}

KeyboardFocus keyboard_focus(ImGuiID id) {
  ImGuiContext& g = *GImGui;
  KeyboardFocus focus;
  if (id == 0) return focus;
  if (g.NavActivateInputId == id) {
    // Tab lands with "keep the state"; Enter on the focused item without.
    if ((g.NavActivateFlags & ImGuiActivateFlags_TryToPreserveState) != 0) {
      g.NavDisableHighlight = false;
    } else {
      focus.entered = true;
    }
  }
  focus.focused = g.NavId == id && !g.NavDisableHighlight;
  if (g.NavId == id) focused_item_frame = g.FrameCount;
  return focus;
}

HandButton hand_button(ImGuiID id, const ImRect& rect, float rounding) {
  HandButton button;
  const bool visible = add_tab_stop(rect, id);
  // Its owner names it (a11y::name_last) once drawn.
  bool asked = false;
  if (a11y::recording()) {
    asked = a11y::take_invoke(id);
    if (a11y::take_focus(id)) a11y::focus_item(id);
    namespace st = accessibilite;
    a11y::Item item;
    item.role = a11y::Role::button;
    item.actions = static_cast<std::uint8_t>(st::invoke | st::take_focus);
    item.rect = rect;
    item.toolkit_id = id;
    a11y::add(item);
  }
  if (!visible) {
    // Out of sight: still counted as focused for Tab to go on from it.
    (void)keyboard_focus(id);
    button.clicked = asked;
    return button;
  }
  button.clicked = ImGui::ButtonBehavior(rect, id, &button.hovered, &button.held) || asked;
  const KeyboardFocus focus = keyboard_focus(id);
  button.clicked = button.clicked || focus.entered;
  button.focused = focus.focused;
  if (button.focused) {
    ImDrawList* over = ImGui::GetForegroundDrawList();
    const ImRect clip = ImGui::GetCurrentWindow()->ClipRect;
    over->PushClipRect(ImVec2(clip.Min.x - 6, clip.Min.y - 6), ImVec2(clip.Max.x + 6, clip.Max.y + 6), true);
    focus_ring(over, rect, rounding);
    over->PopClipRect();
  }
  return button;
}

void focus_ring(ImDrawList* draw, const ImRect& rect, float rounding) {
  draw->AddRect(ImVec2(rect.Min.x - 4, rect.Min.y - 4), ImVec2(rect.Max.x + 4, rect.Max.y + 4),
                colours::gold_light.u32(), rounding + 4, 0, 2);
}

}  // namespace theme
