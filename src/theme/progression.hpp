#pragma once
// The progress bar: determinate (a fraction) or moving (no fraction).
#include <optional>

#include <imgui.h>

namespace theme {

inline constexpr float progress_max_width = 520;
inline constexpr float progress_height = 8;

// The available width, at most 520 (never negative).
float progress_bar_width(float available);

struct FillSpan {
  float left;
  float right;
};

// The filled part of a bar at `left`, `width` wide: up to left + fraction ×
// width (fraction clamped to 0…1), or for a moving bar a segment 0.3 × width
// long starting at left − 0.3 × width + f × 1.3 × width, f the fractional part
// of time × 0.6, clipped to the bar. None when it is not more than 0.5 wide.
std::optional<FillSpan> progress_fill(float left, float width, std::optional<float> fraction, double time_seconds);

// As a layout item of the current window. A moving bar asks for the next frame.
void progress_bar(std::optional<float> fraction);

}  // namespace theme
