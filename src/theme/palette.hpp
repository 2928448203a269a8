#pragma once
// Every colour the launcher paints with. Widgets and panels name these
// constants; no colour literal belongs anywhere else.
#include <cstdint>

#include <imgui.h>

namespace theme {

// Straight (not premultiplied) 8-bit RGBA.
struct Colour {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;

  constexpr Colour with_alpha(std::uint8_t alpha) const { return {r, g, b, alpha}; }
  constexpr bool operator==(const Colour&) const = default;

  ImU32 u32() const { return IM_COL32(r, g, b, a); }
  ImVec4 vec4() const { return {r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f}; }
};

// #RRGGBB, opaque unless an alpha is given.
constexpr Colour rgb(std::uint32_t hex, std::uint8_t alpha = 255) {
  return {static_cast<std::uint8_t>(hex >> 16), static_cast<std::uint8_t>(hex >> 8), static_cast<std::uint8_t>(hex),
          alpha};
}

namespace colours {

// Blues, darkest first.
inline constexpr Colour body = rgb(0x060912);         // window body, panel fill, footer bottom, icon eyes
inline constexpr Colour footer_top = rgb(0x0A0F1D);   // top of the footer gradient
inline constexpr Colour field = rgb(0x0A1020);        // text field background
inline constexpr Colour card = rgb(0x0F1729);         // cards, secondary button, window fill
inline constexpr Colour raised = rgb(0x16203A);       // avatar disc, account box, hovered fills, inner emblem
inline constexpr Colour track = rgb(0x1A2440);        // progress bar track
inline constexpr Colour line = rgb(0x253152);         // borders, separators, band lines, scroll track
inline constexpr Colour frame_border = rgb(0x3A4A73); // window/panel borders, refused account, selection
inline constexpr Colour handle = rgb(0x5A6C9E);       // scroll handle, inactive widget border

// Header band gradient and the colour the window is cleared with.
inline constexpr Colour header_top = rgb(0x0C1222);
inline constexpr Colour header_bottom = rgb(0x080C18);
inline constexpr Colour clear = rgb(0x0C0C0C, 180);

// Disabled buttons.
inline constexpr Colour disabled_fill = rgb(0x141B2E);
inline constexpr Colour disabled_border = rgb(0x1F2840);
inline constexpr Colour disabled_text = rgb(0x5D6782);

// Golds.
inline constexpr Colour gold_shadow = rgb(0x7A5A1C);  // primary button shadow
inline constexpr Colour gold_dark = rgb(0x8A6A24);    // secondary border, hovered card border, gold lines
inline constexpr Colour gold = rgb(0xD4A640);         // primary base, avatar ring, tab bar, corner marks
inline constexpr Colour gold_light = rgb(0xEED38C);   // titles, links, secondary text, progress end
inline constexpr Colour gold_edge = rgb(0xF6DC95);    // primary button border
inline constexpr Colour gold_top = rgb(0xF2D27E);     // primary gradient top
inline constexpr Colour gold_bottom = rgb(0xB98A2C);  // primary gradient bottom
inline constexpr Colour on_gold = rgb(0x1C1404);      // text on gold

// Texts.
inline constexpr Colour text = rgb(0xEBE6DA);       // main text
inline constexpr Colour excerpt = rgb(0xD9D4C6);    // featured excerpt
inline constexpr Colour secondary = rgb(0xA9B1C4);  // labels, secondary text
inline constexpr Colour note = rgb(0x7F89A3);       // notes, dates, hints

// States.
inline constexpr Colour online = rgb(0x5FD08A);         // signed in, online
inline constexpr Colour launch_notice = rgb(0xF0B429);  // game-launch notice
inline constexpr Colour error_text = rgb(0xFF8A80);     // errors, danger text
inline constexpr Colour danger = rgb(0xE5534B);         // danger border when hovered
inline constexpr Colour danger_dark = rgb(0x8A3530);    // danger border, maintenance banner border
inline constexpr Colour danger_fill = rgb(0x3A1416);    // danger hovered fill, maintenance banner fill
inline constexpr Colour patch_blue = rgb(0x8CC4FF);     // patch-note chip, community icon

// Plain white and black, for overlays and shadows (always with an alpha).
inline constexpr Colour white = rgb(0xFFFFFF);
inline constexpr Colour black = rgb(0x000000);
inline constexpr Colour transparent = rgb(0x000000, 0);

}  // namespace colours

}  // namespace theme
