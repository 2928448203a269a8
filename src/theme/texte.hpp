#pragma once
// Text drawn glyph by glyph over the baked fonts, for what the toolkit's own
// text does not do: extra letter spacing, a chosen line height, and wrapping
// cut with "…" after a number of lines. Measuring and drawing are separate, so
// layouts can be computed (and tested) without drawing.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "theme/palette.hpp"
#include "theme/polices.hpp"

namespace theme {

struct TextStyle {
  Family family = Family::proportional;
  float size = body_size;
  float letter_spacing = 0;  // added after every glyph, the last one included
  float line_height = 0;     // 0: the size
};

struct TextLine {
  std::u32string text;
  float width = 0;
};

struct TextBlock {
  std::vector<TextLine> lines;
  float width = 0;        // the widest line
  float height = 0;       // lines × line height
  float line_height = 0;
  bool cut = false;       // some text did not fit and "…" ends the last line
};

// Advance of one character, letter spacing included.
using Advance = std::function<float(char32_t)>;

// Lays a text out in lines: hard breaks at '\n'; with a positive wrap width,
// breaks at spaces (a word wider than the width is broken between letters);
// with a line limit, the text that does not fit is cut and the last kept line
// ends with "…" (still within the width). A limit of 0 gives no line at all.
// Invalid UTF-8 bytes read as U+FFFD.
TextBlock layout_text(std::string_view text, const Advance& advance, float line_height, float wrap_width = 0,
                      std::optional<int> max_lines = std::nullopt);

// The same over a baked font of the current GUI context.
Advance advance_for(const TextStyle& style);
TextBlock layout_text(std::string_view text, const TextStyle& style, float wrap_width = 0,
                      std::optional<int> max_lines = std::nullopt);

// Size of a text on one line (no wrapping).
ImVec2 measure_text(std::string_view text, const TextStyle& style);

// Draws a laid-out block with its top-left corner at `top_left`.
void draw_text(ImDrawList* draw_list, ImVec2 top_left, const TextBlock& block, const TextStyle& style, Colour colour);
// Draws one line of text; returns its size.
ImVec2 draw_text(ImDrawList* draw_list, ImVec2 top_left, std::string_view text, const TextStyle& style,
                 Colour colour);

// Layout items of the current window: one line, or a wrapped paragraph as wide
// as `width` (0: the available width). They return the rectangle used.
ImRect text_line(std::string_view text, const TextStyle& style, Colour colour);
ImRect text_paragraph(std::string_view text, const TextStyle& style, Colour colour,
                      std::optional<int> max_lines = std::nullopt, float width = 0);

std::u32string decode_lenient(std::string_view text);

}  // namespace theme
