/*
 * Turns UTF-8 text into lines of code points with measured widths, then draws them glyph by glyph
 * or places them as items of the current window. Text is decoded, split at '\n', each paragraph
 * wrapped by wrap_paragraph, then cut to the line limit. Every width comes from one Advance, and
 * draw_text rebuilds it from the style, so it must get the style the block was laid out with.
 */
#include "theme/texte.hpp"

#include <algorithm>
#include <cmath>

namespace theme {

namespace {

// Slack on width comparisons, so a line whose summed advances exceed the wrap width only through
// float rounding still fits.
constexpr float tolerance = 1e-3f;
constexpr char32_t ellipsis = U'\u2026';

// Break opportunities: ordinary spaces and tabs; U+00A0 and U+202F hold
// their neighbours together.
bool is_break_space(char32_t c) { return c == U' ' || c == U'\t'; }

float width_of(std::u32string_view text, const Advance& advance) {
  float width = 0;
  for (char32_t c : text) width += advance(c);
  return width;
}

// Remeasures after dropping trailing spaces, so the stored width always matches the text.
void trim_end(TextLine& line, const Advance& advance) {
  while (!line.text.empty() && is_break_space(line.text.back())) line.text.pop_back();
  line.width = width_of(line.text, advance);
}

// Appends at least one line per paragraph, so "a\n\nb" gives three lines. Each step keeps a run of
// spaces and the word after it on the current line when both fit. With advance 1 and width 10, "ab
// cd efghijklmn" gives "ab cd" (adding " efghijklmn" would reach 16), then "efghijklmn".
void wrap_paragraph(std::u32string_view paragraph, const Advance& advance, float wrap_width,
                    std::vector<TextLine>& lines) {
  TextLine current;
  // A non-positive width turns wrapping off: the paragraph stays one line, trailing spaces
  // included.
  if (wrap_width <= 0) {
    current.text = paragraph;
    current.width = width_of(current.text, advance);
    lines.push_back(std::move(current));
    return;
  }
  bool wrapped = false;  // the current line continues the paragraph: no leading spaces
  auto emit = [&] {
    trim_end(current, advance);
    lines.push_back(std::move(current));
    current = {};
    wrapped = true;
  };
  std::size_t i = 0;
  const std::size_t n = paragraph.size();
  while (i < n) {
    const std::size_t space_start = i;
    while (i < n && is_break_space(paragraph[i])) ++i;
    const std::size_t word_start = i;
    while (i < n && !is_break_space(paragraph[i])) ++i;
    auto spaces = paragraph.substr(space_start, word_start - space_start);
    auto word = paragraph.substr(word_start, i - word_start);
    // Spaces that would open a continuation line are dropped; a paragraph's first line keeps its
    // indentation.
    if (current.text.empty() && wrapped) spaces = {};
    const float space_width = width_of(spaces, advance);
    const float word_width = width_of(word, advance);

    if (current.width + space_width + word_width <= wrap_width + tolerance) {
      current.text.append(spaces).append(word);
      current.width += space_width + word_width;
      continue;
    }
    // Nothing is emitted from an empty line, so an overlong word goes straight to the letter split
    // below.
    if (!current.text.empty()) emit();
    if (word_width <= wrap_width + tolerance) {
      current.text.append(word);
      current.width = word_width;
      continue;
    }
    // A word wider than the line: broken between letters, at least one per line.
    for (char32_t c : word) {
      const float w = advance(c);
      // The empty-line check guarantees progress: a glyph wider than the whole width still gets a
      // line of its own.
      if (!current.text.empty() && current.width + w > wrap_width + tolerance) emit();
      current.text.push_back(c);
      current.width += w;
    }
  }
  trim_end(current, advance);
  lines.push_back(std::move(current));
}

}  // namespace

// A truncated, badly continued, overlong, surrogate or beyond-U+10FFFF sequence yields one U+FFFD,
// and the scan resumes at the next byte. So C0 80 gives two U+FFFD: C0 decodes to 0, below its
// minimum 0x80, and 80 starts no sequence.
std::u32string decode_lenient(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    int length = 0;
    char32_t c = 0;
    char32_t min = 0;
    if (b0 < 0x80) { length = 1; c = b0; }
    else if ((b0 & 0xE0) == 0xC0) { length = 2; c = b0 & 0x1F; min = 0x80; }
    else if ((b0 & 0xF0) == 0xE0) { length = 3; c = b0 & 0x0F; min = 0x800; }
    else if ((b0 & 0xF8) == 0xF0) { length = 4; c = b0 & 0x07; min = 0x10000; }
    bool ok = length > 0 && i + static_cast<std::size_t>(length) <= text.size();
    for (int k = 1; ok && k < length; ++k) {
      const auto b = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
      if ((b & 0xC0) != 0x80) ok = false;
      else c = (c << 6) | (b & 0x3F);
    }
    if (ok && (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))) ok = false;
    if (!ok) {
      out.push_back(U'\uFFFD');
      ++i;
      continue;
    }
    out.push_back(c);
    i += static_cast<std::size_t>(length);
  }
  return out;
}

TextBlock layout_text(std::string_view text, const Advance& advance, float line_height, float wrap_width,
                      std::optional<int> max_lines) {
  TextBlock block;
  block.line_height = line_height;
  // No lines at all; cut tells whether that hid any text.
  if (max_lines && *max_lines <= 0) {
    block.cut = !text.empty();
    return block;
  }
  std::u32string points = decode_lenient(text);
  // Removing every '\r' makes "\r\n" act as '\n' and drops lone carriage returns.
  std::erase(points, U'\r');

  std::size_t start = 0;
  while (true) {
    const std::size_t end = points.find(U'\n', start);
    const std::size_t stop = end == std::u32string::npos ? points.size() : end;
    wrap_paragraph(std::u32string_view(points).substr(start, stop - start), advance, wrap_width, block.lines);
    if (end == std::u32string::npos) break;
    start = end + 1;
  }

  // The last kept line loses characters until it plus the ellipsis fits the wrap width, then its
  // trailing spaces, then takes the ellipsis; without wrapping it is not shortened.
  if (max_lines && block.lines.size() > static_cast<std::size_t>(*max_lines)) {
    block.lines.resize(static_cast<std::size_t>(*max_lines));
    block.cut = true;
    TextLine& last = block.lines.back();
    const float ellipsis_width = advance(ellipsis);
    if (wrap_width > 0) {
      while (!last.text.empty() && width_of(last.text, advance) + ellipsis_width > wrap_width + tolerance)
        last.text.pop_back();
    }
    trim_end(last, advance);
    last.text.push_back(ellipsis);
    last.width += ellipsis_width;
  }

  for (const auto& line : block.lines) block.width = std::max(block.width, line.width);
  block.height = static_cast<float>(block.lines.size()) * line_height;
  return block;
}

// Without a usable font each character is half the size wide. Otherwise advances are scaled to the
// wanted size: a font baked at 32 drawn at 16 uses 0.5. Tabs measure as spaces, code points past
// 0xFFFF as U+FFFD, as draw_text looks them up.
Advance advance_for(const TextStyle& style) {
  ImFont* f = font(style.family, style.size);
  const float spacing = style.letter_spacing;
  const float size = style.size;
  if (f == nullptr || f->FontSize <= 0) return [size, spacing](char32_t) { return size * 0.5f + spacing; };
  const float scale = size / f->FontSize;
  return [f, scale, spacing](char32_t c) {
    if (c == U'\t') c = U' ';
    const auto w = static_cast<ImWchar>(c <= 0xFFFF ? c : 0xFFFD);
    return f->GetCharAdvance(w) * scale + spacing;
  };
}

namespace {
float line_height_of(const TextStyle& style) { return style.line_height > 0 ? style.line_height : style.size; }
}  // namespace

TextBlock layout_text(std::string_view text, const TextStyle& style, float wrap_width, std::optional<int> max_lines) {
  return layout_text(text, advance_for(style), line_height_of(style), wrap_width, max_lines);
}

ImVec2 measure_text(std::string_view text, const TextStyle& style) {
  const TextBlock block = layout_text(text, style);
  return {block.width, block.height};
}

// Spaces and tabs emit no quad but still advance x; each glyph's left edge and each line's top are
// snapped to device pixels.
void draw_text(ImDrawList* draw_list, ImVec2 top_left, const TextBlock& block, const TextStyle& style, Colour colour) {
  ImFont* f = font(style.family, style.size);
  if (f == nullptr || draw_list == nullptr || colour.a == 0) return;
  const Advance advance = advance_for(style);
  const ImU32 col = colour.u32();
  // Each glyph starts on a whole pixel of the window, whose framebuffer is
  // `pixels` per point: the glyph's texels then fall on pixels one to one
  // when the font was baked at that scale.
  const float pixels = ImGui::GetCurrentContext() != nullptr && ImGui::GetIO().DisplayFramebufferScale.x > 0
                           ? ImGui::GetIO().DisplayFramebufferScale.x
                           : 1.0f;
  const float glyph_scale = style.size / f->FontSize;
  // With pixels = 2, 10.3 pt gives floor(20.601) / 2 = 10.0; the bias keeps 10.4999 pt at 10.5.
  auto on_pixel = [pixels](float points) { return std::floor(points * pixels + 1e-3f) / pixels; };
  // Glyphs sit centred in lines taller or shorter than the size.
  const float lead = (block.line_height - style.size) / 2;
  float y = top_left.y + lead;
  for (const auto& line : block.lines) {
    const float left = on_pixel(top_left.x);
    float x = 0;
    const float line_y = on_pixel(y);
    for (char32_t c : line.text) {
      if (!is_break_space(c)) {
        const auto w = static_cast<ImWchar>(c <= 0xFFFF ? c : 0xFFFD);
        const ImFontGlyph* glyph = f->FindGlyph(w);
        if (glyph != nullptr && glyph->Visible) {
          const float gx = on_pixel(left + x);
          // Setting every bit but alpha keeps a coloured glyph's own texels and applies only the
          // requested alpha.
          const ImU32 glyph_col = glyph->Colored ? (col | ~IM_COL32_A_MASK) : col;
          draw_list->PrimReserve(6, 4);
          draw_list->PrimRectUV(ImVec2(gx + glyph->X0 * glyph_scale, line_y + glyph->Y0 * glyph_scale),
                                ImVec2(gx + glyph->X1 * glyph_scale, line_y + glyph->Y1 * glyph_scale),
                                ImVec2(glyph->U0, glyph->V0), ImVec2(glyph->U1, glyph->V1), glyph_col);
        }
      }
      x += advance(c);
    }
    y += block.line_height;
  }
}

ImVec2 draw_text(ImDrawList* draw_list, ImVec2 top_left, std::string_view text, const TextStyle& style,
                 Colour colour) {
  const TextBlock block = layout_text(text, style);
  draw_text(draw_list, top_left, block, style, colour);
  return {block.width, block.height};
}

namespace {

// ItemSize reserves the space even when clipped; drawing happens only if ItemAdd accepts the
// rectangle.
ImRect place_block(const TextBlock& block, const TextStyle& style, Colour colour) {
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  const ImRect rect(pos, ImVec2(pos.x + block.width, pos.y + block.height));
  ImGui::ItemSize(rect.GetSize());
  if (ImGui::ItemAdd(rect, 0)) draw_text(ImGui::GetWindowDrawList(), pos, block, style, colour);
  return rect;
}

}  // namespace

ImRect text_line(std::string_view text, const TextStyle& style, Colour colour) {
  return place_block(layout_text(text, style), style, colour);
}

ImRect text_paragraph(std::string_view text, const TextStyle& style, Colour colour, std::optional<int> max_lines,
                      float width) {
  // At least 1, since a width of 0 or less would turn wrapping off in layout_text.
  if (width <= 0) width = ImGui::GetContentRegionAvail().x;
  return place_block(layout_text(text, style, std::max(width, 1.0f), max_lines), style, colour);
}

}  // namespace theme
