// The theme's plain rules, without a GUI context: gradient texels, button
// geometry and colours, the progress fill, text layout, font sizes, icons.
#include <gtest/gtest.h>

#include <cmath>

#include "theme/theme.hpp"

using namespace theme;
namespace c = theme::colours;

namespace {

std::array<int, 4> texel(const Image& image, int i) {
  const auto* p = &image.rgba[static_cast<std::size_t>(i) * 4];
  return {p[0], p[1], p[2], p[3]};
}

}  // namespace

// ---- Gradient strips --------------------------------------------------------

TEST(Gradients, ShapesAndNamedStops) {
  const Image button = build_button_gradient();
  const Image veil = build_headline_veil();
  const Image fade = build_bottom_fade();
  EXPECT_EQ(button.width, 1);
  EXPECT_EQ(button.height, 64);
  EXPECT_EQ(veil.width, 64);
  EXPECT_EQ(veil.height, 1);
  EXPECT_EQ(fade.width, 1);
  EXPECT_EQ(fade.height, 64);
  for (const Image* image : {&button, &veil, &fade}) EXPECT_EQ(image->rgba.size(), 64u * 4);

  struct Case {
    const Image* image;
    int i;
    std::array<int, 4> rgba;
  } cases[] = {
      // Ends are the end stops exactly.
      {&button, 0, {0xF2, 0xD2, 0x7E, 255}},
      {&button, 63, {0xB9, 0x8A, 0x2C, 255}},
      // Either side of 0.55: t = 34/63 and 35/63, interpolated then rounded.
      {&button, 34, {213, 167, 65, 255}},
      {&button, 35, {212, 166, 64, 255}},
      // Straight alpha: the colour stays #060912 while the opacity falls.
      {&veil, 0, {0x06, 0x09, 0x12, 242}},
      {&veil, 63, {0x06, 0x09, 0x12, 26}},
      {&veil, 28, {0x06, 0x09, 0x12, 192}},  // t = 0.444…: 242 − 51 × 0.9877 = 191.6
      {&fade, 0, {0x0F, 0x17, 0x29, 0}},
      {&fade, 44, {0x0F, 0x17, 0x29, 254}},  // just before 0.7
      {&fade, 45, {0x0F, 0x17, 0x29, 255}},
      {&fade, 63, {0x0F, 0x17, 0x29, 255}},
  };
  for (const auto& k : cases) EXPECT_EQ(texel(*k.image, k.i), k.rgba) << "texel " << k.i;
}

TEST(Gradients, TexelOnAStopTakesItsColourAndValuesAreRoundedAndMonotonic) {
  const GradientStop stops[] = {
      {0, rgb(0x000000, 0)}, {21.0 / 63, rgb(0xFFFFFF)}, {1, rgb(0x000000)}};
  const Image image = build_gradient(stops, GradientDirection::left_to_right);
  EXPECT_EQ(texel(image, 21), (std::array<int, 4>{255, 255, 255, 255}));
  EXPECT_EQ(texel(image, 1), (std::array<int, 4>{12, 12, 12, 12}));  // 255/21 = 12.14
  for (int i = 1; i <= 21; ++i) EXPECT_GE(texel(image, i)[0], texel(image, i - 1)[0]);
  for (int i = 22; i < 64; ++i) EXPECT_LE(texel(image, i)[0], texel(image, i - 1)[0]);
}

// ---- Themed button ----------------------------------------------------------

TEST(ButtonRules, WidthRadiusAndReasonPlacement) {
  struct Case {
    ButtonParams params;
    float label_width;
    float width;
  } widths[] = {
      {{.width = 340.0f, .font_size = 46, .height = 76, .style = ButtonStyle::primary}, 120, 340},
      {{.font_size = 24, .height = 52, .style = ButtonStyle::primary}, 100, 144},
      {{.font_size = 20, .height = 40, .style = ButtonStyle::link}, 100, 124},
      {{.font_size = 22, .height = 46, .link_icon = true}, 100, 167.4f},  // icon 15.4, gap 8, margins 44
  };
  for (const auto& k : widths) EXPECT_FLOAT_EQ(button_width(k.params, k.label_width), k.width);

  EXPECT_EQ(button_corner_radius(76), 12);
  EXPECT_EQ(button_corner_radius(64), 12);
  EXPECT_EQ(button_corner_radius(63.5f), 8);
  EXPECT_EQ(button_corner_radius(34), 8);
  EXPECT_FLOAT_EQ(button_letter_spacing(20), 1.2f);

  // A disabled Play button (76 high) shows its reason inside; a disabled
  // Install button (52 high) shows it as hover text; enabled ones neither.
  const ButtonParams play{.label = "Jouer", .height = 76, .enabled = false, .reason = "Connectez-vous d'abord"};
  const ButtonParams install{.label = "Installer", .height = 52, .enabled = false, .reason = "Patientez"};
  ButtonParams enabled = play;
  enabled.enabled = true;
  ButtonParams no_reason = install;
  no_reason.reason = "";
  EXPECT_TRUE(reason_inside(play));
  EXPECT_FALSE(reason_as_hover_text(play));
  EXPECT_FALSE(reason_inside(install));
  EXPECT_TRUE(reason_as_hover_text(install));
  EXPECT_FALSE(reason_inside(enabled) || reason_as_hover_text(enabled));
  EXPECT_FALSE(reason_inside(no_reason) || reason_as_hover_text(no_reason));
}

TEST(ButtonRules, ContentIsCentredOnLabelAndReason) {
  const ImRect play(ImVec2(0, 0), ImVec2(340, 76));
  // Label 200 × 46 over a 150 × 14 reason.
  ButtonContent with_reason = place_button_content(play, ImVec2(200, 46), ImVec2(150, 14), 46, false);
  // The label's 37.72 (0.82 of its size) over the reason's 14, centred on
  // 38; the label 1.84 (0.04 of its size) lower than its box.
  EXPECT_NEAR(with_reason.label_min.y, 13.98f, 1e-4);
  EXPECT_NEAR(with_reason.label_min.x, 70, 1e-4);
  EXPECT_NEAR(with_reason.reason_min.y, 51.70f, 1e-4);
  EXPECT_NEAR(with_reason.reason_min.x, 95, 1e-4);
  // Without a reason the label alone is centred.
  ButtonContent alone = place_button_content(play, ImVec2(200, 46), ImVec2(0, 0), 46, false);
  EXPECT_NEAR(alone.label_min.y, 20.98f, 1e-4);

  // The icon: 0.6 × size square, 8 after the label, centre 1 above the middle.
  const ImRect read_more(ImVec2(10, 20), ImVec2(210, 66));
  ButtonContent icon = place_button_content(read_more, ImVec2(100, 22), ImVec2(0, 0), 22, true);
  EXPECT_NEAR(icon.label_min.x, 48.3f, 1e-4);  // 100 + 15.4 + 8 wide, centred on 110
  EXPECT_NEAR(icon.icon_size, 13.2f, 1e-4);
  EXPECT_NEAR(icon.icon_min.x, 156.3f, 1e-4);
  EXPECT_NEAR(icon.icon_min.y, 35.4f, 1e-4);  // centre 42
}

// ---- Progress bar -----------------------------------------------------------

TEST(ProgressRules, FillAndTheHalfPointRule) {
  EXPECT_EQ(progress_bar_width(800), 520);
  EXPECT_EQ(progress_bar_width(300), 300);
  EXPECT_EQ(progress_bar_width(-4), 0);

  struct Case {
    std::optional<float> fraction;
    double time;
    std::optional<std::pair<float, float>> span;  // relative to the left edge
  } cases[] = {
      {0.0f, 0, std::nullopt},                             // only the track
      {0.004f, 0, std::pair{0.0f, 2.08f}},                 // about two points: drawn
      {0.0005f, 0, std::nullopt},                          // a quarter of a point: not drawn
      {0.5f, 0, std::pair{0.0f, 260.0f}},
      {1.7f, 0, std::pair{0.0f, 520.0f}},                  // clamped
      {-0.2f, 0, std::nullopt},
      {std::nanf(""), 0, std::nullopt},
      // Moving: f = 0 puts the segment wholly left of the bar.
      {std::nullopt, 0, std::nullopt},
      {std::nullopt, 0.5 / 0.6, std::pair{182.0f, 338.0f}},   // f = 0.5
      {std::nullopt, 0.1 / 0.6, std::pair{0.0f, 67.6f}},       // f = 0.1: clipped on the left
      {std::nullopt, 0.999 / 0.6, std::pair{519.324f, 520.0f}},  // clipped on the right, two thirds of a point wide
      {std::nullopt, 0.9998 / 0.6, std::nullopt},               // a seventh of a point at the right end: not drawn
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& k = cases[i];
    SCOPED_TRACE(i);
    const auto fill = progress_fill(100, 520, k.fraction, k.time);
    EXPECT_EQ(fill.has_value(), k.span.has_value());
    if (!fill || !k.span) continue;
    EXPECT_NEAR(fill->left - 100, k.span->first, 1e-2);
    EXPECT_NEAR(fill->right - 100, k.span->second, 1e-2);
  }
}

// ---- Text layout ------------------------------------------------------------

namespace {

// Letters 10 wide, spaces 5, "…" 10.
float fixed_advance(char32_t c) { return c == U' ' ? 5.0f : 10.0f; }

std::vector<std::u32string> lines_of(const TextBlock& block) {
  std::vector<std::u32string> lines;
  for (const auto& line : block.lines) lines.push_back(line.text);
  return lines;
}

}  // namespace

TEST(TextLayout, WrappingAndCutting) {
  struct Case {
    const char* text;
    float wrap;
    std::optional<int> max_lines;
    std::vector<std::u32string> lines;
    bool cut;
  } cases[] = {
      {"abc", 0, {}, {U"abc"}, false},
      {"aaa bbb ccc", 50, {}, {U"aaa", U"bbb", U"ccc"}, false},
      {"aaa bbb ccc", 70, {}, {U"aaa bbb", U"ccc"}, false},
      {"aaa bbb ccc", 65, {}, {U"aaa bbb", U"ccc"}, false},  // exactly the width fits
      {"abcdefghij", 35, {}, {U"abc", U"def", U"ghi", U"j"}, false},
      {"a\nb\n", 0, {}, {U"a", U"b", U""}, false},
      {"a\r\nb", 100, {}, {U"a", U"b"}, false},
      {"aaa    bbb", 40, {}, {U"aaa", U"bbb"}, false},  // no leading spaces on a wrapped line
      {"  aaa", 100, {}, {U"  aaa"}, false},          // a paragraph keeps its indent
      // Narrow no-break spaces hold "1 500" together.
      {"ab 1\u202F500", 60, {}, {U"ab", U"1\u202F500"}, false},
      // Cut after r lines: the last kept line shrinks until "…" fits the width.
      {"aaa bbb ccc ddd eee", 70, 2, {U"aaa bbb", U"ccc dd\u2026"}, true},
      {"aaa bbb ccc", 70, 1, {U"aaa bb\u2026"}, true},  // cut between letters
      {"aaa b ccc", 50, 1, {U"aaa\u2026"}, true},        // no space left before "…"
      {"aaa bbb", 70, 3, {U"aaa bbb"}, false},
      {"aaa bbb", 70, 0, {}, true},
      {"", 70, 0, {}, false},
      {"a\xFF" "b", 0, {}, {U"a\uFFFDb"}, false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.text);
    const TextBlock block = layout_text(k.text, fixed_advance, 20, k.wrap, k.max_lines);
    EXPECT_EQ(lines_of(block), k.lines);
    EXPECT_EQ(block.cut, k.cut);
    EXPECT_FLOAT_EQ(block.height, 20.0f * static_cast<float>(k.lines.size()));
    for (const auto& line : block.lines) {
      if (k.wrap > 0) {
        EXPECT_LE(line.width, k.wrap);
      }
      float sum = 0;
      for (char32_t ch : line.text) sum += fixed_advance(ch);
      EXPECT_FLOAT_EQ(line.width, sum);
    }
  }
}

// ---- Fonts ------------------------------------------------------------------

TEST(FontRules, NearestSizeAndFamilyLists) {
  const float sizes[] = {13, 15, 20, 22, 46};
  struct Case {
    float wanted, got;
  } cases[] = {{15, 15}, {14, 15}, {21, 22}, {17.5f, 20}, {100, 46}, {1, 13}, {17, 15}};
  for (const auto& k : cases) EXPECT_EQ(nearest_size(sizes, k.wanted), k.got) << k.wanted;

  // Every size the panels name is baked exactly.
  struct Used {
    Family family;
    float size;
  } used[] = {{Family::proportional, 13}, {Family::proportional, 14}, {Family::proportional, 15},
              {Family::proportional, 16}, {Family::ui_bold, 16},      {Family::reading, 17},
              {Family::bebas, 13},        {Family::bebas, 15},        {Family::bebas, 17},
              {Family::bebas, 18},        {Family::bebas, 20},        {Family::bebas, 22},
              {Family::bebas, 24},        {Family::bebas, 26},        {Family::bebas, 30},
              {Family::bebas, 32},        {Family::bebas, 40},        {Family::bebas, 46},
              {Family::lato_black, 18},       {Family::lato_black, 24},       {Family::monospace, 13}};
  for (const auto& u : used) EXPECT_EQ(nearest_size(baked_sizes(u.family), u.size), u.size);

  using V = std::vector<std::string>;
  const V all{"bebas", "lato-black", "segoe", "segoe-gras", "palatino"};
  const V no_system{"bebas", "lato-black"};
  const V plain_segoe{"bebas", "lato-black", "segoe"};
  EXPECT_EQ(family_list(Family::proportional, all), V{"segoe"});
  EXPECT_EQ(family_list(Family::ui_bold, all), (V{"segoe-gras", "segoe"}));
  EXPECT_EQ(family_list(Family::reading, all), (V{"palatino", "segoe"}));
  EXPECT_EQ(family_list(Family::bebas, all), V{"bebas"});
  EXPECT_EQ(family_list(Family::lato_black, all), V{"lato-black"});
  EXPECT_EQ(family_list(Family::monospace, all), V{});
  EXPECT_EQ(family_list(Family::proportional, no_system), V{});
  EXPECT_EQ(family_list(Family::ui_bold, plain_segoe), V{"segoe"});
  EXPECT_EQ(family_list(Family::reading, plain_segoe), V{"segoe"});
  EXPECT_EQ(family_list(Family::bebas, no_system), V{"bebas"});
}

// ---- Icons ------------------------------------------------------------------

TEST(IconRules, GridMappingAndStrokes) {
  EXPECT_FLOAT_EQ(icon_stroke_width(24), 2);
  EXPECT_FLOAT_EQ(icon_stroke_width(12), 1.4f);  // 1 is below the floor
  EXPECT_FLOAT_EQ(icon_stroke_width(20), 1.6666666f);

  const IconShapes warning = icon_shapes(Icon::warning, ImVec2(100, 50), 24);
  ASSERT_EQ(warning.strokes.size(), 2u);
  EXPECT_TRUE(warning.strokes[0].closed);
  EXPECT_EQ(warning.strokes[0].points.size(), 3u);
  EXPECT_FLOAT_EQ(warning.strokes[0].points[1].x, 122);
  EXPECT_FLOAT_EQ(warning.strokes[0].points[1].y, 70);
  ASSERT_EQ(warning.dots.size(), 1u);
  EXPECT_FLOAT_EQ(warning.dots[0].centre.y, 67);
  EXPECT_FLOAT_EQ(warning.dots[0].radius, 1.4f);

  // A 12-point square halves the grid.
  const IconShapes check = icon_shapes(Icon::check, ImVec2(0, 0), 12);
  ASSERT_EQ(check.strokes.size(), 1u);
  EXPECT_FLOAT_EQ(check.strokes[0].points[2].x, 9.5f);
  EXPECT_FLOAT_EQ(check.strokes[0].points[2].y, 3.5f);
  EXPECT_EQ(icon_shapes(Icon::download, ImVec2(0, 0), 24).strokes.size(), 3u);
  const IconShapes link = icon_shapes(Icon::external_link, ImVec2(0, 0), 24);
  ASSERT_EQ(link.strokes.size(), 3u);
  EXPECT_EQ(link.strokes[2].points.size(), 5u);
  EXPECT_FALSE(link.strokes[2].closed);
}

// ---- Style ------------------------------------------------------------------

TEST(StyleRules, DarkAndLightEndIdenticalAndThemed) {
  ImGuiStyle dark, light, stock;
  apply_style(dark, Scheme::dark);
  apply_style(light, Scheme::light);
  ImGui::StyleColorsDark(&stock);
  int stock_left = 0;
  for (int i = 0; i < ImGuiCol_COUNT; ++i) {
    const ImVec4 a = dark.Colors[i], b = light.Colors[i], s = stock.Colors[i];
    EXPECT_TRUE(a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w) << ImGui::GetStyleColorName(i);
    // Fully transparent entries are "nothing drawn", not a stock look.
    if (a.w > 0 && a.x == s.x && a.y == s.y && a.z == s.z && a.w == s.w) ++stock_left;
  }
  EXPECT_EQ(stock_left, 0);

  const ImVec4 text = dark.Colors[ImGuiCol_Text];
  EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(text), c::text.u32());
  EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(dark.Colors[ImGuiCol_WindowBg]), c::body.u32());
  EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(dark.Colors[ImGuiCol_PopupBg]), c::card.u32());
  EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(dark.Colors[ImGuiCol_FrameBg]), c::field.u32());
  EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(dark.Colors[ImGuiCol_TextSelectedBg]), c::frame_border.u32());
  EXPECT_EQ(dark.FrameRounding, 8);
  EXPECT_EQ(dark.ItemSpacing.x, 8);
  EXPECT_EQ(dark.ItemSpacing.y, 8);
  EXPECT_EQ(dark.FramePadding.x, 14);
  EXPECT_EQ(dark.FramePadding.y, 6);
  EXPECT_EQ(dark.WindowBorderSize, 1);
}
