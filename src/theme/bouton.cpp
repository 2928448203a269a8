/*
 * Draws the themed ImGui buttons from pure helpers for width, corner radius, paint and content
 * placement, which themed_button combines. themed_button lays out the label, reserves the
 * rectangle, takes mouse, keyboard and reader input, and reports the button to the accessibility
 * snapshot. It then paints glow, shadow, body, overlay, border, text, icon, focus ring and
 * tooltip, in that order. A disabled button keeps its size and hover but takes no input, and shows
 * its reason inside a tall button or as hover text on a short one.
 */
#include "theme/bouton.hpp"

#include <string>

#include "theme/accessibilite.hpp"
#include "theme/clavier.hpp"
#include "theme/etat.hpp"
#include "theme/icones.hpp"
#include "theme/texte.hpp"
#include "theme/textures.hpp"

namespace theme {

namespace {

using namespace colours;

// Drops the hidden "##" part: "OK##save" shows "OK" while the full label still makes the id.
std::string_view shown_part(std::string_view label) {
  const auto hidden = label.find("##");
  return hidden == std::string_view::npos ? label : label.substr(0, hidden);
}

ImRect expanded(const ImRect& rect, float by) {
  return {ImVec2(rect.Min.x - by, rect.Min.y - by), ImVec2(rect.Max.x + by, rect.Max.y + by)};
}

TextStyle label_style(float font_size) {
  return TextStyle{Family::bebas, font_size, button_letter_spacing(font_size), 0};
}
TextStyle reason_style() { return TextStyle{Family::proportional, reason_size, 0, 0}; }

}  // namespace

float button_letter_spacing(float font_size) { return 0.06f * font_size; }

// With the external-link icon, the space is 0.7 of the font size plus 8. A 20-point font reserves
// 22 points beside the label.
float button_icon_space(bool link_icon, float font_size) { return link_icon ? 0.7f * font_size + 8 : 0; }

// A fixed width wins. Otherwise the width is label plus icon space plus padding of 24 for links
// and 44 for the other styles, so a 100-point label on a primary button without an icon is 144
// wide.
float button_width(const ButtonParams& params, float label_width) {
  if (params.width) return *params.width;
  const float padding = params.style == ButtonStyle::link ? 24 : 44;
  return label_width + button_icon_space(params.link_icon, params.font_size) + padding;
}

float button_corner_radius(float height) { return height >= tall_button ? 12 : 8; }

// Exactly one of this and reason_as_hover_text holds for a disabled button with a reason, split at
// tall_button. An enabled button, or one without a reason, shows neither.
bool reason_inside(const ButtonParams& params) {
  return !params.enabled && !params.reason.empty() && params.height >= tall_button;
}

bool reason_as_hover_text(const ButtonParams& params) {
  return !params.enabled && !params.reason.empty() && params.height < tall_button;
}

// Hover counts only when enabled, and every disabled style gets the same flat grey paint. Primary
// falls back to a flat gold fill without the gradient texture. Link and danger set a body only
// when hovered, and links set no border.
ButtonPaint button_paint(ButtonStyle style, bool enabled, bool hovered, bool has_gradient) {
  ButtonPaint paint;
  hovered = hovered && enabled;
  if (!enabled) {
    paint.body = ButtonBody::flat;
    paint.fill = disabled_fill;
    paint.border = disabled_border;
    paint.text = disabled_text;
    return paint;
  }
  switch (style) {
    case ButtonStyle::primary:
      paint.glow = hovered;
      paint.shadow = true;
      paint.body = has_gradient ? ButtonBody::gradient : ButtonBody::flat;
      paint.fill = gold;
      if (hovered) paint.overlay = white.with_alpha(20);
      paint.border = gold_edge;
      paint.text = on_gold;
      break;
    case ButtonStyle::secondary:
      paint.body = ButtonBody::flat;
      paint.fill = hovered ? raised : card;
      paint.border = hovered ? gold : gold_dark;
      paint.text = gold_light;
      break;
    case ButtonStyle::link:
      if (hovered) {
        paint.body = ButtonBody::flat;
        paint.fill = white.with_alpha(13);
      }
      paint.text = hovered ? colours::text : secondary;
      break;
    case ButtonStyle::danger:
      if (hovered) {
        paint.body = ButtonBody::flat;
        paint.fill = danger_fill;
      }
      paint.border = hovered ? danger : danger_dark;
      paint.text = error_text;
      break;
  }
  return paint;
}

ButtonContent place_button_content(const ImRect& rect, ImVec2 label_size, ImVec2 reason_size, float font_size,
                                   bool link_icon) {
  ButtonContent content;
  const ImVec2 centre = rect.GetCenter();
  const float label_height = label_size.y;
  // Label and reason are centred as one block, with the label counted as 0.82 of its height and
  // nudged down by 0.04 of it. For a label 20 high and no reason, top = centre - 8.2 + 0.8 =
  // centre - 7.4.
  const float top = centre.y - (0.82f * label_height + reason_size.y) / 2 + 0.04f * label_height;
  // Label and icon space are centred together horizontally. The icon sits 8 points after the
  // label, 0.6 of the font size wide, and its centre is 1 point above the button's centre.
  const float left = centre.x - (label_size.x + button_icon_space(link_icon, font_size)) / 2;
  content.label_min = ImVec2(left, top);
  content.reason_min = ImVec2(centre.x - reason_size.x / 2, top + 0.82f * label_height);
  if (link_icon) {
    content.icon_size = 0.6f * font_size;
    content.icon_min = ImVec2(left + label_size.x + 8, centre.y - 1 - content.icon_size / 2);
  }
  return content;
}

ButtonResponse themed_button(const ButtonParams& params) {
  ButtonResponse response;
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  // Returns an all-default response when the window draws nothing this frame.
  if (window->SkipItems) return response;

  const TextStyle style = label_style(params.font_size);
  const TextBlock label = layout_text(shown_part(params.label), style);
  const ImVec2 size(button_width(params, label.width), params.height);
  const ImVec2 pos = window->DC.CursorPos;
  const ImRect rect(pos, ImVec2(pos.x + size.x, pos.y + size.y));
  response.rect = rect;
  // The id hashes the full label, hidden part included, so two buttons with the same shown text
  // need different "##" suffixes.
  const ImGuiID id = window->GetID(params.label.data(), params.label.data() + params.label.size());

  // The layout space is taken before ItemAdd, even when the button turns out to be clipped.
  ImGui::ItemSize(size);
  // A disabled button senses neither clicks nor keyboard focus.
  if (!params.enabled) ImGui::PushItemFlag(ImGuiItemFlags_Disabled | ImGuiItemFlags_NoNav | ImGuiItemFlags_NoTabStop, true);
  // Only an enabled button becomes a Tab stop. The disabled one is added under the flags pushed
  // just above, and visible is false when it is clipped.
  const bool visible = params.enabled ? add_tab_stop(rect, id) : ImGui::ItemAdd(rect, id);
  if (params.enabled) {
    bool hovered = false, held = false;
    response.clicked = visible && ImGui::ButtonBehavior(rect, id, &hovered, &held);
    const KeyboardFocus keyboard = keyboard_focus(id);
    // A keyboard activation reported by keyboard_focus counts as a click, but only when the button
    // is visible.
    response.clicked = response.clicked || (visible && keyboard.entered);
    response.hovered = hovered;
    response.held = held;
    response.focused = keyboard.focused;
  } else {
    // Disabled while held: let go, or the toolkit would keep it active.
    if (GImGui->ActiveId == id) ImGui::ClearActiveID();
    // Hover is still sensed so the cursor and the reason tooltip can show. The PopItemFlag matches
    // the push made for disabled buttons only.
    response.hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled);
    ImGui::PopItemFlag();
  }
  // Runs before the visibility return, so a clipped button still appears in the snapshot and can
  // take requests.
  if (a11y::recording()) {
    // Inside a faded block (a sign-in running) it is as inert as a disabled one.
    const bool usable = params.enabled && (GImGui->CurrentItemFlags & ImGuiItemFlags_Disabled) == 0;
    // A reader's invoke acts like a click, but only on a usable button. Otherwise the request
    // stays pending and end_frame drops it.
    if (usable && a11y::take_invoke(id)) response.clicked = true;
    if (usable && a11y::take_focus(id)) a11y::focus_item(id);
    namespace st = accessibilite;
    a11y::Item item;
    item.role = a11y::Role::button;
    item.name = shown_part(params.label);
    item.description = params.enabled ? std::string_view() : params.reason;
    // An unusable button is reported with no enabled state and no actions, so add does not mark it
    // focusable.
    item.states = static_cast<std::uint16_t>(usable ? st::enabled : 0);
    item.actions = static_cast<std::uint8_t>(usable ? st::invoke | st::take_focus : 0);
    item.rect = rect;
    item.toolkit_id = id;
    a11y::add(item);
  }
  // A clipped button takes its input but draws nothing.
  if (!visible) return response;

  if (response.hovered) ImGui::SetMouseCursor(params.enabled ? ImGuiMouseCursor_Hand : ImGuiMouseCursor_NotAllowed);

  const GradientTextures* textures = gradient_textures();
  const bool has_gradient = textures != nullptr && textures->button_gradient != nullptr;
  const ButtonPaint paint = button_paint(params.style, params.enabled, response.hovered, has_gradient);

  ImDrawList* draw = window->DrawList;
  // Pressed: everything one point lower.
  const float drop = params.enabled && response.held ? 1.0f : 0.0f;
  const ImRect body(ImVec2(rect.Min.x, rect.Min.y + drop), ImVec2(rect.Max.x, rect.Max.y + drop));
  const float r = button_corner_radius(params.height);

  if (paint.glow) {
    // The glow is a 3-point stroke 3 points outside the body, with its radius grown by 3 so the
    // corners stay concentric.
    const ImRect glow = expanded(body, 3);
    draw->AddRect(glow.Min, glow.Max, gold_light.with_alpha(90).u32(), r + 3, 0, 3);
  }
  // The shadow sits 2 points below the body and is drawn first, so the body covers all of it
  // except the lower edge.
  if (paint.shadow) draw->AddRectFilled(ImVec2(body.Min.x, body.Min.y + 2), ImVec2(body.Max.x, body.Max.y + 2),
                                        gold_shadow.u32(), r);
  if (paint.body == ButtonBody::gradient) {
    draw->AddImageRounded(textures->button_gradient, body.Min, body.Max, ImVec2(0, 0), ImVec2(1, 1), white.u32(), r);
  } else if (paint.body == ButtonBody::flat) {
    draw->AddRectFilled(body.Min, body.Max, paint.fill.u32(), r);
  }
  // The overlay lightens the body on hover. It is drawn over the gradient or flat fill.
  if (paint.overlay) draw->AddRectFilled(body.Min, body.Max, paint.overlay->u32(), r);
  if (paint.border) {
    // Insetting by half a point centres the 1-point stroke on pixels inside the body.
    draw->AddRect(ImVec2(body.Min.x + 0.5f, body.Min.y + 0.5f), ImVec2(body.Max.x - 0.5f, body.Max.y - 0.5f),
                  paint.border->u32(), r, 0, 1);
  }

  TextBlock reason;
  const bool inside = reason_inside(params);
  // The reason is laid out only when shown inside. Otherwise it has zero size, and the label
  // centres alone.
  if (inside) reason = layout_text(params.reason, reason_style());
  const ButtonContent content =
      place_button_content(body, ImVec2(label.width, label.height), inside ? ImVec2(reason.width, reason.height)
                                                                           : ImVec2(0, 0),
                           params.font_size, params.link_icon);
  draw_text(draw, content.label_min, label, style, paint.text);
  if (inside) draw_text(draw, content.reason_min, reason, reason_style(), disabled_text);
  if (params.link_icon) draw_icon(draw, Icon::external_link, content.icon_min, content.icon_size, paint.text);

  if (response.focused) focus_ring(draw, body, r);  // a 2-pt stroke just outside the 3-pt margin

  // The tooltip is only for a short, disabled button with a reason.
  if (response.hovered && reason_as_hover_text(params)) {
    ImGui::BeginTooltip();
    ImGui::TextUnformatted(params.reason.data(), params.reason.data() + params.reason.size());
    ImGui::EndTooltip();
  }
  return response;
}

}  // namespace theme
