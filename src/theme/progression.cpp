/*
 * Lays out and paints the launcher's progress bar. progress_bar_width and progress_fill are pure
 * arithmetic that progress_bar uses: it reserves a layout item, paints the rounded track, then the
 * gold gradient over whatever span progress_fill returns. A bar without a fraction is animated
 * from ImGui's clock and keeps asking for frames.
 */
#include "theme/progression.hpp"

#include <algorithm>
#include <cmath>

#include <imgui_internal.h>

#include "theme/palette.hpp"
#include "theme/widgets.hpp"

namespace theme {

float progress_bar_width(float available) { return std::clamp(available, 0.0f, progress_max_width); }

std::optional<FillSpan> progress_fill(float left, float width, std::optional<float> fraction, double time_seconds) {
  FillSpan span{left, left};
  if (fraction) {
    const float f = std::isnan(*fraction) ? 0.0f : std::clamp(*fraction, 0.0f, 1.0f);
    span.right = left + f * width;
  } else {
    // Worked example: at 2.5 s, t = 1.5 and f = 0.5, so for width 100 the segment starts at left +
    // 35 and ends at left + 65; as f runs from 0 to 1 it slides in from the left edge and out past
    // the right.
    const double t = time_seconds * 0.6;
    const auto f = static_cast<float>(t - std::floor(t));
    const float start = left - 0.3f * width + f * 1.3f * width;
    span.left = std::max(start, left);
    span.right = std::min(start + 0.3f * width, left + width);
  }
  if (span.right - span.left > 0.5f) return span;
  return std::nullopt;
}

void progress_bar(std::optional<float> fraction) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (window->SkipItems) return;
  const float width = progress_bar_width(ImGui::GetContentRegionAvail().x);
  const ImVec2 pos = window->DC.CursorPos;
  const ImRect rect(pos, ImVec2(pos.x + width, pos.y + progress_height));
  // The space is reserved before ItemAdd, so a clipped bar still takes its place in the layout.
  ImGui::ItemSize(rect.GetSize());
  // Asked before ItemAdd, so a moving bar that is clipped this frame still keeps frames coming.
  if (!fraction) request_animation_frame();
  if (!ImGui::ItemAdd(rect, 0)) return;

  ImDrawList* draw = window->DrawList;
  draw->AddRectFilled(rect.Min, rect.Max, colours::track.u32(), 4);
  if (auto fill = progress_fill(rect.Min.x, width, fraction, ImGui::GetTime())) {
    horizontal_gradient_fill(draw, ImVec2(fill->left, rect.Min.y), ImVec2(fill->right, rect.Max.y),
                             colours::gold_dark, colours::gold_light);
  }
}

}  // namespace theme
