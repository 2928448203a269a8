#pragma once
// The monitor's scale as seen from the SDL window: read before the window
// exists, again once it does, and whenever it may have moved to another
// monitor (or the system's setting changed).
#include <SDL.h>

#include <optional>

#include "fenetre/echelle.hpp"
#include "fenetre/fenetre.hpp"
#include "plateforme/plateforme.hpp"

namespace fenetre {

// The system's handles of the SDL window (none when SDL cannot say).
plateforme::NativeWindow native_of(SDL_Window* window);

// The system's sources and SDL's DPI for the window's display (display 0
// before the window exists); SDL must be initialised unless `toolkit` is false.
plateforme::DisplayScale read_display_scale(SDL_Window* window, bool toolkit = true);

// Where the window opens at that scale on display 0, the system's frame at
// that DPI left room where it is known before the window exists (Windows).
WindowGeometry opening_geometry(const WindowSettings& settings, const plateforme::DisplayScale& scale);

// The frame the window manager drew around the window, once it says.
std::optional<plateforme::WindowFrame> drawn_frame(SDL_Window* window);

// Follows the scale of the window's monitor.
class ScaleFollower {
 public:
  ScaleFollower(SDL_Window* window, const WindowSettings& settings, plateforme::DisplayScale scale);
  const plateforme::DisplayScale& current() const { return scale_; }
  // Looks again when an event says the window may be elsewhere; the new scale
  // when it changed (the window then keeps its size in logical points).
  std::optional<plateforme::DisplayScale> after_event(const SDL_Event& event);
  // Looks again now (once the window exists).
  std::optional<plateforme::DisplayScale> check();
  // Once the frame is known: when the outer rectangle is not within the work
  // area (placed before the window manager said how large its frame is), the
  // window is placed again within it. Done once.
  void keep_outer_within_work_area();

 private:
  SDL_Window* window_;
  const WindowSettings& settings_;
  plateforme::DisplayScale scale_;
  bool system_resizes_ = false;  // Windows applies its suggested rectangle itself
  bool placed_ = false;
};

// For the log: "1280x689 en (43, 31), cadre compris 1296x728 en (35, 0),
// zone de travail 1366x728 en (0, 0)".
std::string describe_placement(SDL_Window* window);

// "150 % (Xft.dpi 144)"
std::string describe(const plateforme::DisplayScale& scale);

}  // namespace fenetre
