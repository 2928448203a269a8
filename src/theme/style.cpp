/*
 * Maps the palette onto Dear ImGui's style. apply_style resets the style, loads the stock colours
 * of the chosen scheme, overwrites every colour through set_colours, then sets borders, rounding,
 * spacing and padding. draw_window_shadow is independent: it paints a soft shadow with stacked
 * translucent rounded rectangles, so it belongs in a draw list before the window's body is drawn
 * over it.
 */
#include "theme/style.hpp"

#include <algorithm>

#include "theme/palette.hpp"

namespace theme {

namespace {

using namespace colours;

// `c` is the style's colour table, indexed by ImGuiCol and ImGuiCol_COUNT entries long.
void set_colours(ImVec4* c) {
  // Every entry is set, so nothing of the stock dark or light colours remains.
  for (int i = 0; i < ImGuiCol_COUNT; ++i) c[i] = transparent.vec4();

  c[ImGuiCol_Text] = text.vec4();
  c[ImGuiCol_TextDisabled] = note.vec4();
  c[ImGuiCol_WindowBg] = body.vec4();   // panels
  c[ImGuiCol_ChildBg] = transparent.vec4();
  c[ImGuiCol_PopupBg] = card.vec4();    // floating windows, menus, hover texts
  c[ImGuiCol_Border] = frame_border.vec4();
  c[ImGuiCol_BorderShadow] = transparent.vec4();
  c[ImGuiCol_FrameBg] = field.vec4();   // text fields, check boxes
  c[ImGuiCol_FrameBgHovered] = raised.vec4();
  c[ImGuiCol_FrameBgActive] = raised.vec4();
  c[ImGuiCol_TitleBg] = footer_top.vec4();
  c[ImGuiCol_TitleBgActive] = card.vec4();
  c[ImGuiCol_TitleBgCollapsed] = footer_top.vec4();
  c[ImGuiCol_MenuBarBg] = card.vec4();
  // Line at alpha 0: the scrollbar background draws nothing, only the handle shows.
  c[ImGuiCol_ScrollbarBg] = line.with_alpha(0).vec4();
  c[ImGuiCol_ScrollbarGrab] = handle.vec4();
  c[ImGuiCol_ScrollbarGrabHovered] = gold_dark.vec4();
  c[ImGuiCol_ScrollbarGrabActive] = gold.vec4();
  c[ImGuiCol_CheckMark] = gold_light.vec4();
  c[ImGuiCol_SliderGrab] = handle.vec4();
  c[ImGuiCol_SliderGrabActive] = gold_light.vec4();
  c[ImGuiCol_Button] = card.vec4();
  c[ImGuiCol_ButtonHovered] = raised.vec4();
  c[ImGuiCol_ButtonActive] = raised.vec4();
  c[ImGuiCol_Header] = frame_border.vec4();  // selected entries
  c[ImGuiCol_HeaderHovered] = raised.vec4();
  c[ImGuiCol_HeaderActive] = raised.vec4();
  c[ImGuiCol_Separator] = line.vec4();
  c[ImGuiCol_SeparatorHovered] = gold.vec4();
  c[ImGuiCol_SeparatorActive] = gold_light.vec4();
  c[ImGuiCol_ResizeGrip] = line.vec4();
  c[ImGuiCol_ResizeGripHovered] = gold.vec4();
  c[ImGuiCol_ResizeGripActive] = gold_light.vec4();
  c[ImGuiCol_Tab] = card.vec4();
  c[ImGuiCol_TabHovered] = raised.vec4();
  c[ImGuiCol_TabActive] = raised.vec4();
  c[ImGuiCol_TabUnfocused] = card.vec4();
  c[ImGuiCol_TabUnfocusedActive] = raised.vec4();
  c[ImGuiCol_PlotLines] = secondary.vec4();
  c[ImGuiCol_PlotLinesHovered] = gold_light.vec4();
  c[ImGuiCol_PlotHistogram] = gold.vec4();
  c[ImGuiCol_PlotHistogramHovered] = gold_light.vec4();
  c[ImGuiCol_TableHeaderBg] = raised.vec4();
  c[ImGuiCol_TableBorderStrong] = frame_border.vec4();
  c[ImGuiCol_TableBorderLight] = line.vec4();
  c[ImGuiCol_TableRowBg] = transparent.vec4();
  // Alternate table rows get the card colour at about half opacity.
  c[ImGuiCol_TableRowBgAlt] = card.with_alpha(128).vec4();
  c[ImGuiCol_TextSelectedBg] = frame_border.vec4();
  c[ImGuiCol_DragDropTarget] = gold_light.vec4();
  c[ImGuiCol_NavHighlight] = gold_light.vec4();
  c[ImGuiCol_NavWindowingHighlight] = gold_light.with_alpha(180).vec4();
  c[ImGuiCol_NavWindowingDimBg] = body.with_alpha(128).vec4();
  c[ImGuiCol_ModalWindowDimBg] = body.with_alpha(160).vec4();
}

}  // namespace

void apply_style(ImGuiStyle& style, Scheme scheme) {
  // Reset first: the stock colour functions replace colours only, so sizes from an earlier call
  // would otherwise linger.
  style = ImGuiStyle();
  if (scheme == Scheme::dark) ImGui::StyleColorsDark(&style);
  else ImGui::StyleColorsLight(&style);

  // Overwrites every colour the stock scheme just set, which is why dark and light end up
  // identical.
  set_colours(style.Colors);

  style.WindowBorderSize = 1;  // window and panel borders, #3A4A73
  style.PopupBorderSize = 1;
  style.ChildBorderSize = 1;
  style.FrameBorderSize = 1;   // widget borders
  style.TabBorderSize = 0;
  style.WindowRounding = 0;
  style.ChildRounding = 0;
  style.PopupRounding = 8;
  style.FrameRounding = 8;     // inactive, hovered and active widgets
  style.GrabRounding = 8;
  style.TabRounding = 8;
  style.ScrollbarRounding = 2;
  style.ScrollbarSize = 8;
  style.GrabMinSize = 24;
  style.ItemSpacing = ImVec2(8, 8);
  style.ItemInnerSpacing = ImVec2(6, 4);
  style.FramePadding = ImVec2(14, 6);  // button padding
  style.WindowPadding = ImVec2(8, 8);
  style.CellPadding = ImVec2(6, 4);
  style.IndentSpacing = 18;
  style.DisabledAlpha = 0.5f;
  style.AntiAliasedLines = true;
  style.AntiAliasedLinesUseTex = true;
  style.AntiAliasedFill = true;
}

// Needs a current ImGui context; always the dark scheme.
void apply_style() { apply_style(ImGui::GetStyle(), Scheme::dark); }

void draw_window_shadow(ImDrawList* draw_list, ImVec2 min, ImVec2 max, float rounding) {
  // Layers growing outwards approximate the blur; their alphas sum to 140
  // under the window's own body.
  constexpr int layers = 8;
  constexpr float blur = 24;
  // The shadow sits 8 pixels lower than the window.
  const ImVec2 offset(0, 8);
  // Largest layer first, so smaller ones land on top and the centre collects all eight.
  for (int i = layers; i >= 1; --i) {
    // 24 × i / 8 / 2 is 1.5 × i: the outermost layer reaches 12 pixels past each edge, the
    // innermost 1.5; rounding grows by the same amount so corners stay concentric.
    const float grow = blur * static_cast<float>(i) / layers / 2;
    // Integer division: each layer has alpha 17.
    const auto alpha = static_cast<std::uint8_t>(140 / layers);
    draw_list->AddRectFilled(ImVec2(min.x + offset.x - grow, min.y + offset.y - grow),
                             ImVec2(max.x + offset.x + grow, max.y + offset.y + grow), black.with_alpha(alpha).u32(),
                             rounding + grow);
  }
}

}  // namespace theme
