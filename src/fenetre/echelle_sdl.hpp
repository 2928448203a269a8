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

// The system's sources and SDL's DPI for the window's display (display 0
// before the window exists); SDL must be initialised unless `toolkit` is false.
plateforme::DisplayScale read_display_scale(SDL_Window* window, bool toolkit = true);

// Where the window opens at that scale on display 0.
WindowGeometry opening_geometry(const WindowSettings& settings, float scale);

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

 private:
  SDL_Window* window_;
  const WindowSettings& settings_;
  plateforme::DisplayScale scale_;
  bool system_resizes_ = false;  // Windows applies its suggested rectangle itself
};

// "150 % (Xft.dpi 144)"
std::string describe(const plateforme::DisplayScale& scale);

}  // namespace fenetre
