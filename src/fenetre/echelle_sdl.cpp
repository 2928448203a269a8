/*
 * Links SDL's window to the platform layer: native handles, scale readings, work areas and drawn
 * borders, then the window's size as the scale changes. ScaleFollower starts with the opening
 * scale and is handed every event; after_event places the window once on show or expose, and on a
 * display, size or move change rereads the scale and returns it only when it differs. Where the
 * platform resizes the window itself on a DPI change, the follower sets only the new minimum size;
 * otherwise it rescales the window. The describe functions produce the log's text.
 */
#include "fenetre/echelle_sdl.hpp"

#include <SDL_syswm.h>

#include <cmath>
#include <string>

#include "journal/journal.hpp"

namespace fenetre {

plateforme::NativeWindow native_of(SDL_Window* window) {
  plateforme::NativeWindow native;
  // A null window, a failed query or another subsystem gives the empty NativeWindow.
  if (window == nullptr) return native;
  SDL_SysWMinfo info;
  // SDL fills the info only when its version field is set first.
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

namespace {

PixelRect work_area(int display) {
  SDL_Rect area{};
  // The usable bounds leave out taskbars; failing those, the display's bounds; failing both, a
  // very large square at the origin, so fit barely limits the size.
  if (SDL_GetDisplayUsableBounds(display, &area) != 0 || area.w <= 0 || area.h <= 0) {
    if (SDL_GetDisplayBounds(display, &area) != 0 || area.w <= 0 || area.h <= 0) return {0, 0, 1 << 15, 1 << 15};
  }
  return {area.x, area.y, area.w, area.h};
}

}  // namespace

plateforme::DisplayScale read_display_scale(SDL_Window* window, bool toolkit) {
  plateforme::ScaleReadings readings = plateforme::read_scale_sources(native_of(window));
  if (toolkit) {
    // A negative display index, SDL's error, becomes display 0.
    const int display = window != nullptr ? std::max(0, SDL_GetWindowDisplayIndex(window)) : 0;
    float dpi = 0;
    // Only a positive DPI is kept as the toolkit's reading.
    if (SDL_GetDisplayDPI(display, &dpi, nullptr, nullptr) == 0 && dpi > 0) readings.toolkit_dpi = dpi;
  }
  return plateforme::choose_display_scale(readings);
}

WindowGeometry opening_geometry(const WindowSettings& settings, const plateforme::DisplayScale& scale) {
  const bool read_as_dpi = scale.source == plateforme::ScaleSource::window_dpi ||
                           scale.source == plateforme::ScaleSource::system_dpi;
  // Scales not read as a DPI are turned into one at 96 per 100 %: 1.5 gives 144.
  const double dpi = read_as_dpi ? scale.reading : 96.0 * scale.scale;
  // No frame for that DPI means a zero frame, so the inner area is fitted alone.
  return initial_geometry(settings.width, settings.height, settings.min_width, settings.min_height, scale.scale,
                          work_area(0), plateforme::frame_for_dpi(dpi).value_or(plateforme::WindowFrame{}));
}

std::optional<plateforme::WindowFrame> drawn_frame(SDL_Window* window) {
  plateforme::WindowFrame frame;
  // Borders SDL cannot report give nothing; callers then use a zero frame.
  if (SDL_GetWindowBordersSize(window, &frame.top, &frame.left, &frame.bottom, &frame.right) != 0) return std::nullopt;
  if (frame == plateforme::WindowFrame{}) return std::nullopt;  // no window manager, or not said yet
  return frame;
}

ScaleFollower::ScaleFollower(SDL_Window* window, const WindowSettings& settings, plateforme::DisplayScale scale)
    : window_(window), settings_(settings), scale_(scale) {
  // Whether the platform resizes the window itself on a DPI change; check reads it.
  system_resizes_ =
      plateforme::follow_dpi_changes(native_of(window), settings.min_width, settings.min_height);
}

std::optional<plateforme::DisplayScale> ScaleFollower::after_event(const SDL_Event& event) {
  // Non-window events and other windows' events change nothing.
  if (event.type != SDL_WINDOWEVENT || event.window.windowID != SDL_GetWindowID(window_)) return std::nullopt;
  switch (event.window.event) {
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_EXPOSED:
      keep_outer_within_work_area();
      return std::nullopt;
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
  // Exact comparison; an equal scale returns nothing and keeps the stored one.
  if (now.scale == scale_.scale) return std::nullopt;
  if (!system_resizes_) {
    int width = 0, height = 0;
    SDL_GetWindowSize(window_, &width, &height);
    const int display = std::max(0, SDL_GetWindowDisplayIndex(window_));
    // Same logical size at the new scale: 1000×600 going from 1.25 to 1.5 asks for 1200×720 before
    // fitting to the display's work area; the position is left as it is.
    const WindowGeometry geometry =
        rescaled_geometry(width, height, scale_.scale, now.scale, settings_.min_width, settings_.min_height,
                          work_area(display), drawn_frame(window_).value_or(plateforme::WindowFrame{}));
    SDL_SetWindowMinimumSize(window_, geometry.min_width, geometry.min_height);
    SDL_SetWindowSize(window_, geometry.window.width, geometry.window.height);
  } else {
    // Only the minimum follows, from the logical settings with no frame.
    const WindowGeometry geometry =
        initial_geometry(settings_.width, settings_.height, settings_.min_width, settings_.min_height, now.scale,
                         work_area(std::max(0, SDL_GetWindowDisplayIndex(window_))));
    SDL_SetWindowMinimumSize(window_, geometry.min_width, geometry.min_height);
  }
  // Later events compare against this scale.
  scale_ = now;
  return now;
}

void ScaleFollower::keep_outer_within_work_area() {
  if (placed_) return;
  const std::optional<plateforme::WindowFrame> frame = drawn_frame(window_);
  if (!frame) return;
  // Set before the state check, so a maximised, fullscreen or minimised window is never placed
  // later either.
  placed_ = true;
  if ((SDL_GetWindowFlags(window_) & (SDL_WINDOW_MAXIMIZED | SDL_WINDOW_FULLSCREEN | SDL_WINDOW_MINIMIZED)) != 0) return;
  PixelRect inner;
  SDL_GetWindowPosition(window_, &inner.x, &inner.y);
  SDL_GetWindowSize(window_, &inner.width, &inner.height);
  const PixelRect area = work_area(std::max(0, SDL_GetWindowDisplayIndex(window_)));
  const PixelRect outer = outer_rectangle(inner, *frame);
  // An outer rectangle wholly within the work area is left where it is.
  if (outer.x >= area.x && outer.y >= area.y && outer.x + outer.width <= area.x + area.width &&
      outer.y + outer.height <= area.y + area.height) {
    return;
  }
  // Equal scales give ratio 1, so this only clamps the size to the room and centres it.
  const WindowGeometry geometry = rescaled_geometry(inner.width, inner.height, scale_.scale, scale_.scale,
                                                    settings_.min_width, settings_.min_height, area, *frame);
  SDL_SetWindowMinimumSize(window_, geometry.min_width, geometry.min_height);
  SDL_SetWindowSize(window_, geometry.window.width, geometry.window.height);
  SDL_SetWindowPosition(window_, geometry.window.x, geometry.window.y);
  journal::log_line("fenêtre placée à nouveau, cadre connu : " + describe_placement(window_));
}

std::string describe_placement(SDL_Window* window) {
  auto text = [](const PixelRect& r) {
    return std::to_string(r.width) + "x" + std::to_string(r.height) + " en (" + std::to_string(r.x) + ", " +
           std::to_string(r.y) + ")";
  };
  PixelRect inner;
  SDL_GetWindowPosition(window, &inner.x, &inner.y);
  SDL_GetWindowSize(window, &inner.width, &inner.height);
  // The platform's own frame first, SDL's borders failing that.
  std::optional<plateforme::WindowFrame> frame = plateforme::system_frame_of(native_of(window));
  if (!frame) frame = drawn_frame(window);
  const PixelRect area = work_area(std::max(0, SDL_GetWindowDisplayIndex(window)));
  return text(inner) + (frame ? ", cadre compris " + text(outer_rectangle(inner, *frame)) : ", cadre inconnu") +
         ", zone de travail " + text(area);
}

std::string describe(const plateforme::DisplayScale& scale) {
  // A scale of 1.25 is written 125 %.
  return std::to_string(static_cast<int>(std::lround(scale.scale * 100))) + " % (" +
         plateforme::describe_scale_source(scale) + ")";
}

}  // namespace fenetre
