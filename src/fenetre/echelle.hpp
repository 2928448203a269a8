#pragma once
// The window at the monitor's scale. The toolkit lays out in logical points
// (the panels' sizes) and the window is `scale` pixels per point: the GUI
// context's display is the window's pixel size divided by the scale, its
// framebuffer scale is the scale, and the pointer is divided by it.
#include <cstdint>

#include "plateforme/plateforme.hpp"

struct ImDrawData;
struct ImFontAtlas;

namespace fenetre {

struct PixelRect {
  int x = 0, y = 0, width = 0, height = 0;
};

struct WindowGeometry {
  PixelRect window;        // inner size and position, in pixels
  int min_width = 0;       // the smallest inner size the player may choose
  int min_height = 0;
};

// The logical size × scale, no larger than the work area less the frame the
// system draws around the inner area, and never below the logical minimum ×
// scale where the work area holds it; the whole outer rectangle (frame
// included) centred in the work area, so that the title bar is on the screen.
WindowGeometry initial_geometry(int logical_width, int logical_height, int logical_min_width,
                                int logical_min_height, float scale, const PixelRect& work_area,
                                const plateforme::WindowFrame& frame = {});

// The window's pixel size when the scale goes from `from` to `to`: the same
// logical size, within the work area as above.
WindowGeometry rescaled_geometry(int pixel_width, int pixel_height, float from, float to,
                                 int logical_min_width, int logical_min_height, const PixelRect& work_area,
                                 const plateforme::WindowFrame& frame = {});

// The rectangle the window takes on the screen, frame included.
PixelRect outer_rectangle(const PixelRect& inner, const plateforme::WindowFrame& frame);

// After the backend's new frame: display size and pointer from window pixels
// to points, framebuffer scale set.
void apply_scale_to_frame(int window_width, int window_height, int drawable_width, int drawable_height,
                          float scale);

// Before rendering: every glyph of the font atlas `fonts` moved by less than
// half a pixel so that its texels fall on whole pixels. The toolkit snaps
// text to whole points, which at 125 % or 150 % are between pixels.
void snap_glyphs_to_pixels(ImDrawData& data, const ImFontAtlas& fonts, float scale);

}  // namespace fenetre
