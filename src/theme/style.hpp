#pragma once
// The toolkit's visual style, mapped from the palette. Both of the toolkit's
// stock styles (dark and light) end up identical, so no system colour
// preference can change the launcher's look, and no stock colour is left.
#include <imgui.h>

namespace theme {

enum class Scheme { dark, light };

// Starts from the toolkit's stock style of that scheme and replaces every
// colour, rounding, spacing and padding the launcher sets.
void apply_style(ImGuiStyle& style, Scheme scheme);

// Applies the themed style to the current context.
void apply_style();

// Window shadow (the toolkit has none): offset (0, 8), blur 24, black at
// alpha 140, drawn behind `min`–`max` with layered rounded rectangles.
void draw_window_shadow(ImDrawList* draw_list, ImVec2 min, ImVec2 max, float rounding);

}  // namespace theme
