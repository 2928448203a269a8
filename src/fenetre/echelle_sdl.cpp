#include "fenetre/echelle_sdl.hpp"

#include <SDL_syswm.h>

#include <cmath>
#include <string>

namespace fenetre {

namespace {

plateforme::NativeWindow native_of(SDL_Window* window) {
  plateforme::NativeWindow native;
  if (window == nullptr) return native;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE) return native;
#if defined(SDL_VIDEO_DRIVER_WINDOWS)
  if (info.subsystem == SDL_SYSWM_WINDOWS) native.window = info.info.win.window;
#endif
#if defined(SDL_VIDEO_DRIVER_X11)
  if (info.subsystem == SDL_SYSWM_X11) {
    native.display = info.info.x11.display;
    native.window = reinterpret_cast<void*>(info.info.x11.window);
  }
#endif
  return native;
}

PixelRect work_area(int display) {
  SDL_Rect area{};
  if (SDL_GetDisplayUsableBounds(display, &area) != 0 || area.w <= 0 || area.h <= 0) {
    if (SDL_GetDisplayBounds(display, &area) != 0 || area.w <= 0 || area.h <= 0) return {0, 0, 1 << 15, 1 << 15};
  }
  return {area.x, area.y, area.w, area.h};
}

}  // namespace

plateforme::DisplayScale read_display_scale(SDL_Window* window, bool toolkit) {
  plateforme::ScaleReadings readings = plateforme::read_scale_sources(native_of(window));
  if (toolkit) {
    const int display = window != nullptr ? std::max(0, SDL_GetWindowDisplayIndex(window)) : 0;
    float dpi = 0;
    if (SDL_GetDisplayDPI(display, &dpi, nullptr, nullptr) == 0 && dpi > 0) readings.toolkit_dpi = dpi;
  }
  return plateforme::choose_display_scale(readings);
}

WindowGeometry opening_geometry(const WindowSettings& settings, float scale) {
  return initial_geometry(settings.width, settings.height, settings.min_width, settings.min_height, scale,
                          work_area(0));
}

ScaleFollower::ScaleFollower(SDL_Window* window, const WindowSettings& settings, plateforme::DisplayScale scale)
    : window_(window), settings_(settings), scale_(scale) {
  system_resizes_ = plateforme::follow_dpi_changes(native_of(window));
}

std::optional<plateforme::DisplayScale> ScaleFollower::after_event(const SDL_Event& event) {
  if (event.type != SDL_WINDOWEVENT || event.window.windowID != SDL_GetWindowID(window_)) return std::nullopt;
  switch (event.window.event) {
    case SDL_WINDOWEVENT_DISPLAY_CHANGED:
    case SDL_WINDOWEVENT_SIZE_CHANGED:
    case SDL_WINDOWEVENT_MOVED:
      return check();
    default:
      return std::nullopt;
  }
}

std::optional<plateforme::DisplayScale> ScaleFollower::check() {
  const plateforme::DisplayScale now = read_display_scale(window_);
  if (now.scale == scale_.scale) return std::nullopt;
  if (!system_resizes_) {
    int width = 0, height = 0;
    SDL_GetWindowSize(window_, &width, &height);
    const int display = std::max(0, SDL_GetWindowDisplayIndex(window_));
    const WindowGeometry geometry = rescaled_geometry(width, height, scale_.scale, now.scale, settings_.min_width,
                                                      settings_.min_height, work_area(display));
    SDL_SetWindowMinimumSize(window_, geometry.min_width, geometry.min_height);
    SDL_SetWindowSize(window_, geometry.window.width, geometry.window.height);
  } else {
    const WindowGeometry geometry =
        initial_geometry(settings_.width, settings_.height, settings_.min_width, settings_.min_height, now.scale,
                         work_area(std::max(0, SDL_GetWindowDisplayIndex(window_))));
    SDL_SetWindowMinimumSize(window_, geometry.min_width, geometry.min_height);
  }
  scale_ = now;
  return now;
}

std::string describe(const plateforme::DisplayScale& scale) {
  return std::to_string(static_cast<int>(std::lround(scale.scale * 100))) + " % (" +
         plateforme::describe_scale_source(scale) + ")";
}

}  // namespace fenetre
