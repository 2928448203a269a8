// The desktop's scale on X11: GDK_SCALE where the desktop sets it, and the
// Xft.dpi resource that desktops (and `xrdb -merge`) publish on the display.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <charconv>
#include <cstdlib>
#include <string_view>

#include "plateforme/plateforme.hpp"

namespace plateforme {

namespace {

std::optional<double> number_from_environment(const char* name) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return std::nullopt;
  const std::string_view view(text);
  double value = 0;
  auto [end, error] = std::from_chars(view.data(), view.data() + view.size(), value);
  if (error != std::errc() || end != view.data() + view.size()) return std::nullopt;
  return value;
}

std::optional<double> xft_dpi_of(Display* display) {
  const char* resources = XResourceManagerString(display);
  if (resources == nullptr) return std::nullopt;
  return xft_dpi_from_resources(resources);
}

// The resources as the root window holds them now: `xrdb -merge` or the
// desktop may have changed them since the connection opened.
std::optional<double> current_xft_dpi_of(Display* display) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, left = 0;
  unsigned char* data = nullptr;
  const int status = XGetWindowProperty(display, DefaultRootWindow(display), XA_RESOURCE_MANAGER, 0, 1 << 20, False,
                                        XA_STRING, &type, &format, &count, &left, &data);
  std::optional<double> dpi;
  if (status == Success && data != nullptr && format == 8) {
    dpi = xft_dpi_from_resources(std::string_view(reinterpret_cast<const char*>(data), count));
  }
  if (data != nullptr) XFree(data);
  return dpi;
}

}  // namespace

ScaleReadings read_scale_sources(const NativeWindow& native) {
  ScaleReadings readings;
  readings.forced = number_from_environment("VMR_ECHELLE");
  readings.gdk_scale = number_from_environment("GDK_SCALE");
  if (native.display != nullptr) {
    readings.xft_dpi = current_xft_dpi_of(static_cast<Display*>(native.display));
  } else if (Display* display = XOpenDisplay(nullptr)) {
    readings.xft_dpi = xft_dpi_of(display);
    XCloseDisplay(display);
  }
  return readings;
}

std::optional<WindowFrame> frame_for_dpi(double) { return std::nullopt; }

std::optional<WindowFrame> system_frame_of(const NativeWindow&) { return std::nullopt; }

bool follow_dpi_changes(const NativeWindow&, int, int) { return false; }

}  // namespace plateforme
