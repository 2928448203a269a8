#pragma once
// Drawing helpers and small hand-drawn widgets the panels share.
#include <chrono>
#include <string_view>

#include <imgui.h>
#include <imgui_internal.h>

#include "theme/palette.hpp"

namespace theme {

// A two-triangle mesh: the upper corners in `top`, the lower ones in `bottom`.
void gradient_fill(ImDrawList* draw_list, ImVec2 min, ImVec2 max, Colour top, Colour bottom);
// The same from left to right.
void horizontal_gradient_fill(ImDrawList* draw_list, ImVec2 min, ImVec2 max, Colour left, Colour right);

// A texture (its part `uv_min`–`uv_max`) drawn into a rectangle with rounded
// corners (`corners`: the toolkit's ImDrawFlags_RoundCorners* flags). Nothing
// is drawn for a null texture.
void textured_rect(ImDrawList* draw_list, ImVec2 min, ImVec2 max, float radius, ImTextureID texture,
                   ImVec2 uv_min = ImVec2(0, 0), ImVec2 uv_max = ImVec2(1, 1),
                   ImDrawFlags corners = ImDrawFlags_RoundCornersAll, Colour tint = colours::white);

// ---- Card frame -------------------------------------------------------------

struct CardLook {
  Colour fill = colours::card;
  Colour border = colours::line;
  float radius = 14;
};

// Margins inside the card: 20 × 18, or 18 × 12 in compact mode.
ImVec2 card_margins(bool compact);

// Everything drawn between the two calls sits in a card as wide as the
// available width: fill and 1-pt border behind, margins inside. Cards nest.
void begin_card(bool compact = false, const CardLook& look = {});
// Returns the card's rectangle.
ImRect end_card();

// ---- Small widgets ----------------------------------------------------------

// A turning arc in a size × size square; asks for the next frame itself.
void spinner(float size, Colour colour);

// `bebas` 22, #A9B1C4, letter spacing 1.76.
void section_heading(std::string_view text);

// A text link with the external-link icon; true when clicked (the caller
// opens the page). "##" in the text hides what follows, as for buttons.
bool external_link(std::string_view text, float size);

// What changes on the screen without input asks the window for its next
// frame here, at once or after `delay`: the window's one place for it (it also
// reads what the toolkit itself still waits for), never a timer of the
// widget's own.
void request_frame(std::chrono::milliseconds delay = std::chrono::milliseconds(0));
// Animated widgets call this: the next frame comes in about 16 ms.
void request_animation_frame();

}  // namespace theme
