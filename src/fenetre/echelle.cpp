/*
 * Turns logical sizes into window pixels clamped to a work area, converts each frame's display
 * size and pointer into points, and nudges glyph quads onto whole pixels. Both geometry functions
 * go through fit, which clamps to the work area less the system frame and centres the outer
 * rectangle. The loop calls apply_scale_to_frame between the backends' new frame and the
 * toolkit's, and snap_glyphs_to_pixels after the toolkit renders and before OpenGL draws.
 */
#include "fenetre/echelle.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>

namespace fenetre {

namespace {

// Rounds to the nearest pixel: 800 points at 1.25 gives 1000, and 5 points at 1.5 gives 7.5, then
// 8.
int to_pixels(int points, float scale) { return static_cast<int>(std::lround(static_cast<double>(points) * scale)); }

WindowGeometry fit(int want_width, int want_height, int min_width, int min_height, const PixelRect& area,
                   const plateforme::WindowFrame& frame) {
  WindowGeometry geometry;
  const int room_width = std::max(1, area.width - frame.left - frame.right);
  const int room_height = std::max(1, area.height - frame.top - frame.bottom);
  // The minimum shrinks to the room, and the room is at least 1, so clamp never gets a lower bound
  // above its upper one.
  geometry.min_width = std::min(min_width, room_width);
  geometry.min_height = std::min(min_height, room_height);
  geometry.window.width = std::clamp(want_width, geometry.min_width, room_width);
  geometry.window.height = std::clamp(want_height, geometry.min_height, room_height);
  // The title bar is usually far taller than the bottom border: the inner
  // area starts below it, not at half the frame's height.
  geometry.window.x = area.x + frame.left + (room_width - geometry.window.width) / 2;
  // With a work area 720 high at y 0, frame top 31 and bottom 8, room is 681; a 600-high window
  // gets y 31+40=71, leaving 40 above the outer rectangle and 41 below.
  geometry.window.y = area.y + frame.top + (room_height - geometry.window.height) / 2;
  return geometry;
}

}  // namespace

WindowGeometry initial_geometry(int logical_width, int logical_height, int logical_min_width,
                                int logical_min_height, float scale, const PixelRect& work_area,
                                const plateforme::WindowFrame& frame) {
  return fit(to_pixels(logical_width, scale), to_pixels(logical_height, scale), to_pixels(logical_min_width, scale),
             to_pixels(logical_min_height, scale), work_area, frame);
}

WindowGeometry rescaled_geometry(int pixel_width, int pixel_height, float from, float to, int logical_min_width,
                                 int logical_min_height, const PixelRect& work_area,
                                 const plateforme::WindowFrame& frame) {
  // A scale of zero or less gives ratio 1 and keeps the size; 1000 pixels going from 1.25 to 1.5
  // becomes 1200.
  const double ratio = from > 0 ? static_cast<double>(to) / from : 1.0;
  return fit(static_cast<int>(std::lround(pixel_width * ratio)), static_cast<int>(std::lround(pixel_height * ratio)),
             to_pixels(logical_min_width, to), to_pixels(logical_min_height, to), work_area, frame);
}

PixelRect outer_rectangle(const PixelRect& inner, const plateforme::WindowFrame& frame) {
  return {inner.x - frame.left, inner.y - frame.top, inner.width + frame.left + frame.right,
          inner.height + frame.top + frame.bottom};
}

void apply_scale_to_frame(int window_width, int window_height, int drawable_width, int drawable_height, float scale) {
  ImGuiIO& io = ImGui::GetIO();
  // The display keeps what the backend set when minimised (the loop passes a 0×0 window) or when
  // the scale is not positive.
  if (scale <= 0 || window_width <= 0 || window_height <= 0) return;
  // A 1500×900 window at 1.5 is a 1000×600 display; a 1500-pixel drawable then gives a framebuffer
  // scale of 1.5.
  io.DisplaySize = ImVec2(static_cast<float>(window_width) / scale, static_cast<float>(window_height) / scale);
  io.DisplayFramebufferScale = ImVec2(static_cast<float>(drawable_width) / io.DisplaySize.x,
                                      static_cast<float>(drawable_height) / io.DisplaySize.y);
  // An invalid pointer position is left as it is, so it stays invalid.
  if (ImGui::IsMousePosValid(&io.MousePos)) io.MousePos = ImVec2(io.MousePos.x / scale, io.MousePos.y / scale);
}

void snap_glyphs_to_pixels(ImDrawData& data, const ImFontAtlas& fonts, float scale) {
  if (scale == 1 || scale <= 0 || fonts.TexWidth <= 0 || fonts.TexHeight <= 0) return;
  const ImTextureID atlas = fonts.TexID;
  const ImVec2 white = fonts.TexUvWhitePixel;
  const auto texels_x = static_cast<float>(fonts.TexWidth);
  const auto texels_y = static_cast<float>(fonts.TexHeight);
  // How far the quad's texels sit from whole pixels, as a move in points.
  auto correction = [scale](float position, float uv, float texels) {
    const float offset = position * scale - uv * texels;
    return (std::round(offset) - offset) / scale;
  };
  for (int n = 0; n < data.CmdListsCount; ++n) {
    ImDrawList& list = *data.CmdLists[n];
    ImDrawVert* vertices = list.VtxBuffer.Data;
    for (const ImDrawCmd& command : list.CmdBuffer) {
      if (command.UserCallback != nullptr || command.TextureId != atlas || command.ElemCount == 0) continue;
      // The vertices this command draws: glyphs are quads of four
      // consecutive vertices (top-left, top-right, bottom-right, bottom-left).
      unsigned first = 0xFFFFFFFFu, last = 0;
      for (unsigned i = 0; i < command.ElemCount; ++i) {
        const unsigned v = command.VtxOffset + list.IdxBuffer.Data[command.IdxOffset + i];
        first = std::min(first, v);
        last = std::max(last, v);
      }
      for (unsigned v = first; v + 3 <= last;) {
        ImDrawVert* q = vertices + v;
        // A glyph is an axis-aligned rectangle in both position and UV, with UV growing right and
        // down, that does not sample the white pixel used for solid fills.
        const bool glyph = !(q[0].uv.x == white.x && q[0].uv.y == white.y) && q[0].pos.y == q[1].pos.y &&
                           q[1].pos.x == q[2].pos.x && q[2].pos.y == q[3].pos.y && q[3].pos.x == q[0].pos.x &&
                           q[0].uv.y == q[1].uv.y && q[1].uv.x == q[2].uv.x && q[2].uv.y == q[3].uv.y &&
                           q[3].uv.x == q[0].uv.x && q[0].uv.x < q[1].uv.x && q[0].uv.y < q[3].uv.y;
        if (!glyph) {
          // Not a glyph: step one vertex, so quads not starting a multiple of four after first are
          // still found.
          ++v;
          continue;
        }
        // Only a glyph drawn one texel per pixel (not oversampled) is moved.
        const bool one_to_one_x =
            std::abs((q[1].pos.x - q[0].pos.x) * scale - (q[1].uv.x - q[0].uv.x) * texels_x) < 0.25f;
        const bool one_to_one_y =
            std::abs((q[3].pos.y - q[0].pos.y) * scale - (q[3].uv.y - q[0].uv.y) * texels_y) < 0.25f;
        const float dx = one_to_one_x ? correction(q[0].pos.x, q[0].uv.x, texels_x) : 0.0f;
        const float dy = one_to_one_y ? correction(q[0].pos.y, q[0].uv.y, texels_y) : 0.0f;
        for (int k = 0; k < 4; ++k) {
          q[k].pos.x += dx;
          q[k].pos.y += dy;
        }
        v += 4;
      }
    }
  }
}

}  // namespace fenetre
