/*
 * Drawing helpers and small widgets built on the toolkit's internal layout calls. Cards are a
 * stack held in the theme state: begin_card splits the draw list, narrows the window's right edge
 * and opens a group, and end_card closes the most recent one, painting its frame behind the
 * content and restoring the edge. Animated widgets ask for frames through the repaint handle kept
 * by setup, and do nothing when no theme state exists.
 */
#include "theme/widgets.hpp"

#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "theme/accessibilite.hpp"
#include "theme/clavier.hpp"
#include "theme/etat.hpp"
#include "theme/icones.hpp"
#include "theme/texte.hpp"

namespace theme {

namespace {

// "Play##3" shows "Play"; the whole label still makes the id.
std::string_view shown_part(std::string_view label) {
  const auto hidden = label.find("##");
  return hidden == std::string_view::npos ? label : label.substr(0, hidden);
}

}  // namespace

// The toolkit's corner order is upper-left, upper-right, lower-right, lower-left.
void gradient_fill(ImDrawList* draw_list, ImVec2 min, ImVec2 max, Colour top, Colour bottom) {
  if (draw_list == nullptr) return;
  draw_list->AddRectFilledMultiColor(min, max, top.u32(), top.u32(), bottom.u32(), bottom.u32());
}

void horizontal_gradient_fill(ImDrawList* draw_list, ImVec2 min, ImVec2 max, Colour left, Colour right) {
  if (draw_list == nullptr) return;
  draw_list->AddRectFilledMultiColor(min, max, left.u32(), right.u32(), right.u32(), left.u32());
}

void textured_rect(ImDrawList* draw_list, ImVec2 min, ImVec2 max, float radius, ImTextureID texture, ImVec2 uv_min,
                   ImVec2 uv_max, ImDrawFlags corners, Colour tint) {
  if (draw_list == nullptr || texture == nullptr) return;
  draw_list->AddImageRounded(texture, min, max, uv_min, uv_max, tint.u32(), radius, corners);
}

// ---- Card frame -------------------------------------------------------------

namespace {
std::vector<std::unique_ptr<detail::CardFrame>>& open_cards() { return detail::attach_state().cards; }
}  // namespace

ImVec2 card_margins(bool compact) { return compact ? ImVec2(18, 12) : ImVec2(20, 18); }

// The width is clamped at 0, so a card in a window with no room left still closes.
void begin_card(bool compact, const CardLook& look) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  auto frame = std::make_unique<detail::CardFrame>();
  frame->draw_list = window->DrawList;
  frame->start = window->DC.CursorPos;
  frame->width = std::max(ImGui::GetContentRegionAvail().x, 0.0f);
  frame->margins = card_margins(compact);
  frame->look = look;
  // The frame is painted behind the content once its height is known.
  frame->splitter.Split(frame->draw_list, 2);
  frame->splitter.SetCurrentChannel(frame->draw_list, 1);

  // The content's available width stops at the right margin.
  frame->saved_work_max_x = window->WorkRect.Max.x;
  frame->saved_content_max_x = window->ContentRegionRect.Max.x;
  const float right = frame->start.x + frame->width - frame->margins.x;
  window->WorkRect.Max.x = right;
  window->ContentRegionRect.Max.x = right;

  ImGui::SetCursorScreenPos(ImVec2(frame->start.x + frame->margins.x, frame->start.y + frame->margins.y));
  ImGui::BeginGroup();
  open_cards().push_back(std::move(frame));
}

// Must pair with the latest begin_card; nested cards close innermost first.
ImRect end_card() {
  auto& cards = open_cards();
  IM_ASSERT(!cards.empty() && "end_card without begin_card");
  // Without assertions an unmatched call returns an empty rectangle instead of failing.
  if (cards.empty()) return {};
  std::unique_ptr<detail::CardFrame> frame = std::move(cards.back());
  cards.pop_back();

  ImGui::EndGroup();
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  // Read after EndGroup, when the last item is the whole group of content.
  const float bottom = ImGui::GetItemRectMax().y + frame->margins.y;
  window->WorkRect.Max.x = frame->saved_work_max_x;
  window->ContentRegionRect.Max.x = frame->saved_content_max_x;

  const ImRect rect(frame->start, ImVec2(frame->start.x + frame->width, bottom));
  frame->splitter.SetCurrentChannel(frame->draw_list, 0);
  frame->draw_list->AddRectFilled(rect.Min, rect.Max, frame->look.fill.u32(), frame->look.radius);
  // The half-point inset keeps the 1-pt border inside the rectangle.
  frame->draw_list->AddRect(ImVec2(rect.Min.x + 0.5f, rect.Min.y + 0.5f), ImVec2(rect.Max.x - 0.5f, rect.Max.y - 0.5f),
                            frame->look.border.u32(), frame->look.radius, 0, 1);
  frame->splitter.Merge(frame->draw_list);

  // The card takes its place in the layout as one item.
  ImGui::SetCursorScreenPos(frame->start);
  ImGui::ItemSize(rect.GetSize());
  ImGui::ItemAdd(rect, 0);
  return rect;
}

// ---- Small widgets ----------------------------------------------------------

void request_frame(std::chrono::milliseconds delay) {
  if (const auto* state = detail::current_state()) state->repaint.request_repaint_after(delay);
}

void request_animation_frame() { request_frame(std::chrono::milliseconds(16)); }

void spinner(float size, Colour colour) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (window->SkipItems) return;
  const ImVec2 pos = window->DC.CursorPos;
  const ImRect rect(pos, ImVec2(pos.x + size, pos.y + size));
  ImGui::ItemSize(rect.GetSize());
  // Asked before the clip test, so frames keep coming while the spinner is scrolled out of view.
  request_animation_frame();
  if (!ImGui::ItemAdd(rect, 0)) return;

  const double time = ImGui::GetTime();
  // The start angle makes one turn per second; the sweep swings between −240° and +240° with
  // sin(time).
  const float start = static_cast<float>(std::fmod(time * 2 * IM_PI, 2 * IM_PI));
  const float sweep = static_cast<float>((240.0 * IM_PI / 180.0) * std::sin(time));
  // Size 24 gives a 3-pt stroke; below 12 it stays at 1.5.
  const float stroke = std::max(size / 8, 1.5f);
  const float radius = size / 2 - stroke;
  ImDrawList* draw = window->DrawList;
  draw->PathArcTo(rect.GetCenter(), radius, start, start + sweep, 20);
  draw->PathStroke(colour.u32(), ImDrawFlags_None, stroke);
}

void section_heading(std::string_view heading) {
  text_line(heading, TextStyle{Family::bebas, 22, 1.76f, 0}, colours::secondary);
}

bool external_link(std::string_view label, float size) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (window->SkipItems) return false;
  const TextStyle style{Family::proportional, size, 0, 0};
  const TextBlock block = layout_text(shown_part(label), style);
  const float icon_size = 0.8f * size;
  const float height = std::max(block.height, icon_size);
  const ImVec2 pos = window->DC.CursorPos;
  const ImRect rect(pos, ImVec2(pos.x + block.width + 6 + icon_size, pos.y + height));
  const ImGuiID id = window->GetID(label.data(), label.data() + label.size());
  ImGui::ItemSize(rect.GetSize());
  const HandButton button = hand_button(id, rect, 4);
  a11y::set_last_role(a11y::Role::link);
  a11y::name_last({}, shown_part(label));
  // A clipped link still reports a click but draws nothing.
  if (!ImGui::IsItemVisible()) return button.clicked;
  const bool hovered = button.hovered;
  const bool clicked = button.clicked;
  if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  const Colour colour = hovered ? colours::text : colours::gold_light;

  ImDrawList* draw = window->DrawList;
  const float text_top = pos.y + (height - block.height) / 2;
  draw_text(draw, ImVec2(pos.x, text_top), block, style, colour);
  if (hovered) {
    const float y = text_top + block.height - 2;
    draw->AddLine(ImVec2(pos.x, y), ImVec2(pos.x + block.width, y), colours::text.u32(), 1);
  }
  draw_icon(draw, Icon::external_link, ImVec2(pos.x + block.width + 6, pos.y + (height - icon_size) / 2), icon_size,
            colour);
  return clicked;
}

}  // namespace theme
