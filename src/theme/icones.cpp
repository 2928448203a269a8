/*
 * Builds each icon as polylines and dots on a 24-unit grid scaled onto the target square, all
 * drawn with one stroke width. icon_shapes returns the geometry alone, draw_icon paints it onto a
 * draw list, and icon() reserves the square in the current window's layout before painting there.
 */
#include "theme/icones.hpp"

#include <algorithm>

#include <imgui_internal.h>

namespace theme {

ImVec2 grid_point(ImVec2 min, ImVec2 size, float gx, float gy) {
  // With min (100, 50) and side 24, p(12, 3) gives (112, 53); with side 48 it gives (124, 56).
  return {min.x + size.x * gx / 24, min.y + size.y * gy / 24};
}

// Side 24 gives 2; side 12 would give 1 and is raised to 1.4.
float icon_stroke_width(float width) { return std::max(width / 12, 1.4f); }

IconShapes icon_shapes(Icon icon, ImVec2 min, float size) {
  const ImVec2 square(size, size);
  auto p = [&](float gx, float gy) { return grid_point(min, square, gx, gy); };
  IconShapes shapes;
  shapes.stroke_width = icon_stroke_width(size);
  switch (icon) {
    case Icon::warning:
      // A closed triangle outline, a vertical bar, and a dot below the bar whose radius follows
      // the stroke width.
      shapes.strokes.push_back({{p(12, 3), p(22, 20), p(2, 20)}, true});
      shapes.strokes.push_back({{p(12, 9), p(12, 14)}, false});
      shapes.dots.push_back({p(12, 17), 0.7f * shapes.stroke_width});
      break;
    case Icon::download:
      shapes.strokes.push_back({{p(12, 3), p(12, 15)}, false});
      shapes.strokes.push_back({{p(7, 10), p(12, 15), p(17, 10)}, false});
      shapes.strokes.push_back({{p(4, 20), p(20, 20)}, false});
      break;
    case Icon::external_link:
      shapes.strokes.push_back({{p(14, 4), p(20, 4), p(20, 10)}, false});
      shapes.strokes.push_back({{p(20, 4), p(11, 13)}, false});
      // An open box whose top-right corner is left out for the arrow.
      shapes.strokes.push_back({{p(18, 14), p(18, 20), p(4, 20), p(4, 6), p(10, 6)}, false});
      break;
    case Icon::check:
      shapes.strokes.push_back({{p(5, 12), p(10, 17), p(19, 7)}, false});
      break;
  }
  return shapes;
}

void draw_icon(ImDrawList* draw_list, Icon icon, ImVec2 min, float size, Colour colour) {
  if (draw_list == nullptr) return;
  const IconShapes shapes = icon_shapes(icon, min, size);
  const ImU32 col = colour.u32();
  for (const auto& stroke : shapes.strokes) {
    draw_list->AddPolyline(stroke.points.data(), static_cast<int>(stroke.points.size()), col,
                           stroke.closed ? ImDrawFlags_Closed : ImDrawFlags_None, shapes.stroke_width);
  }
  // Dots are filled circles with 12 segments.
  for (const auto& dot : shapes.dots) draw_list->AddCircleFilled(dot.centre, dot.radius, col, 12);
}

void icon(Icon which, float size, Colour colour) {
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  const ImRect rect(pos, ImVec2(pos.x + size, pos.y + size));
  // The layout space is reserved even when ItemAdd then reports the square clipped, in which case
  // nothing is drawn. Id 0 makes it a non-interactive item.
  ImGui::ItemSize(rect.GetSize());
  if (ImGui::ItemAdd(rect, 0)) draw_icon(ImGui::GetWindowDrawList(), which, pos, size, colour);
}

}  // namespace theme
