#pragma once
// Vector icons drawn on a 24 × 24 grid mapped onto their square.
#include <vector>

#include <imgui.h>

#include "theme/palette.hpp"

namespace theme {

enum class Icon { warning, download, external_link, check };

struct IconStroke {
  std::vector<ImVec2> points;  // in the square's coordinates
  bool closed = false;
};
struct IconDot {
  ImVec2 centre;
  float radius;
};
struct IconShapes {
  std::vector<IconStroke> strokes;
  std::vector<IconDot> dots;
  float stroke_width = 0;
};

// x = left + width × gx / 24, y = top + height × gy / 24.
ImVec2 grid_point(ImVec2 min, ImVec2 size, float gx, float gy);
// max(width / 12, 1.4).
float icon_stroke_width(float width);

// The shapes of an icon in the square at `min` with side `size`.
IconShapes icon_shapes(Icon icon, ImVec2 min, float size);

void draw_icon(ImDrawList* draw_list, Icon icon, ImVec2 min, float size, Colour colour);

// The icon as a layout item of the current window (size × size).
void icon(Icon icon, float size, Colour colour);

}  // namespace theme
