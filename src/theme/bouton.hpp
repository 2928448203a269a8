#pragma once
// The themed button, and the plain rules it follows (size, colours per state,
// where the label, reason and icon go), kept apart so they can be tested
// without a window.
#include <optional>
#include <string_view>

#include <imgui.h>
#include <imgui_internal.h>

#include "theme/palette.hpp"
#include "theme/polices.hpp"

namespace theme {

enum class ButtonStyle { primary, secondary, link, danger };

struct ButtonParams {
  std::string_view label{};        // text after "##" is not shown but tells same labels apart
  std::optional<float> width{};    // fixed width; none: automatic
  float font_size = button_size;
  float height = 44;
  bool enabled = true;
  bool link_icon = false;          // external-link icon after the label
  ButtonStyle style = ButtonStyle::secondary;
  std::string_view reason{};       // why it is disabled (ignored while enabled)
};

struct ButtonResponse {
  bool clicked = false;
  bool hovered = false;  // the pointer is over it (enabled or not)
  bool held = false;
  bool focused = false;  // keyboard focus
  ImRect rect;
};

ButtonResponse themed_button(const ButtonParams& params);

// ---- Rules ------------------------------------------------------------------

inline constexpr float tall_button = 64;   // from this height the reason is written inside
inline constexpr float reason_size = 14;

float button_letter_spacing(float font_size);              // six hundredths of the size
float button_icon_space(bool link_icon, float font_size);  // seven tenths of the size plus 8, or none
// The fixed width, or label + icon space + 44 (24 for the link style).
float button_width(const ButtonParams& params, float label_width);
float button_corner_radius(float height);                   // 12 from 64 high, else 8
bool reason_inside(const ButtonParams& params);                 // disabled, tall, with a reason
bool reason_as_hover_text(const ButtonParams& params);          // disabled, lower, with a reason

enum class ButtonBody { none, flat, gradient };

struct ButtonPaint {
  bool glow = false;               // 3-pt light-gold ring at alpha 90, 3 outside
  bool shadow = false;             // body colour block 2 lower
  ButtonBody body = ButtonBody::none;
  Colour fill{};                   // body colour when flat
  std::optional<Colour> overlay;   // over the body
  std::optional<Colour> border;    // 1 pt inside the edge
  Colour text{};
};

// Colours and layers for a style and state; `has_gradient` says whether the
// `degrade-bouton` texture is available (else the primary body is flat gold).
ButtonPaint button_paint(ButtonStyle style, bool enabled, bool hovered, bool has_gradient);

struct ButtonContent {
  ImVec2 label_min;
  ImVec2 reason_min;  // meaningful when a reason is drawn inside
  ImVec2 icon_min;    // meaningful with the icon
  float icon_size = 0;
};

// Places the label (and the reason under it, and the icon after it) centred
// in `rect`. `reason_size` is (0, 0) when no reason is drawn inside.
ButtonContent place_button_content(const ImRect& rect, ImVec2 label_size, ImVec2 reason_size, float font_size,
                                   bool link_icon);

}  // namespace theme
