// The rules that turn what the system says about the monitor into one scale
// factor; the readings themselves are in linux/ and windows/.
#include <algorithm>
#include <charconv>
#include <cmath>

#include "plateforme/plateforme.hpp"

namespace plateforme {

namespace {

// DPI readings are divided by this: 144 gives 1.5.
constexpr double standard_dpi = 96;

// A reading that cannot be a desktop's: nothing, zero, negative, not a number,
// or beyond any screen.
bool sensible(const std::optional<double>& value) {
  return value && std::isfinite(*value) && *value > 0 && *value < 100000;
}

std::optional<double> parse_number(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  // Text that is empty after trimming spaces, tabs and carriage returns reads as nothing.
  if (text.empty()) return std::nullopt;
  double value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be consumed, so "96px" fails.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string format_reading(double value) {
  char buffer[32];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  if (error != std::errc()) return "?";
  return std::string(buffer, end);
}

}  // namespace

float round_scale(double factor) {
  if (!std::isfinite(factor)) return 1;
  // Rounds to the nearest quarter, then holds to 1 to 4: 1.3 → 5.2 → 5 → 1.25; 0.6 gives 1, and 5
  // gives 4.
  const double quarters = std::round(factor * 4);
  return static_cast<float>(std::clamp(quarters / 4, 1.0, 4.0));
}

DisplayScale choose_display_scale(const ScaleReadings& readings) {
  // The first sensible reading in this order wins; every later one is ignored.
  const std::pair<const std::optional<double>*, ScaleSource> order[] = {
      {&readings.forced, ScaleSource::forced},       {&readings.window_dpi, ScaleSource::window_dpi},
      {&readings.system_dpi, ScaleSource::system_dpi}, {&readings.gdk_scale, ScaleSource::gdk_scale},
      {&readings.xft_dpi, ScaleSource::xft_dpi},     {&readings.toolkit_dpi, ScaleSource::toolkit_dpi},
  };
  for (const auto& [reading, source] : order) {
    if (!sensible(*reading)) continue;
    const bool is_factor = source == ScaleSource::forced || source == ScaleSource::gdk_scale;
    // Forced and GDK_SCALE readings are already factors; the others are DPI: an Xft value of 120
    // gives 1.25.
    const double factor = is_factor ? **reading : **reading / standard_dpi;
    return {round_scale(factor), source, **reading};
  }
  // With no sensible reading, a default-constructed DisplayScale is returned.
  return {};
}

OuterSize minimum_outer_size(int logical_min_width, int logical_min_height, float scale, const WindowFrame& frame,
                             int work_width, int work_height) {
  auto inner = [scale](int points, int room) {
    const int pixels = static_cast<int>(std::lround(static_cast<double>(points) * scale));
    // The scaled minimum is capped to the room left after the frame, and never below 1: 800 points
    // at 1.5 give 1200, but with 1000 pixels of work area and a 16-pixel frame, 984.
    return std::min(pixels, std::max(1, room));
  };
  const int frame_width = frame.left + frame.right;
  const int frame_height = frame.top + frame.bottom;
  // The frame is added back after the cap, so the outer size fits the work area.
  return {inner(logical_min_width, work_width - frame_width) + frame_width,
          inner(logical_min_height, work_height - frame_height) + frame_height};
}

std::optional<double> xft_dpi_from_resources(std::string_view resources) {
  // One resource per line, "name:<spaces>value"; the last one given wins, as
  // for the X resource database.
  std::optional<double> found;
  while (!resources.empty()) {
    const std::size_t end = resources.find('\n');
    std::string_view line = resources.substr(0, end);
    // A last line without a newline is still read, and the loop then ends.
    resources = end == std::string_view::npos ? std::string_view{} : resources.substr(end + 1);
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view name = line.substr(0, colon);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
    while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) name.remove_prefix(1);
    if (name != "Xft.dpi" && name != "*dpi" && name != "Xft*dpi") continue;
    // Only a value that parses replaces an earlier one, so a later unreadable line keeps the
    // earlier value.
    if (auto value = parse_number(line.substr(colon + 1))) found = value;
  }
  return found;
}

std::string describe_scale_source(const DisplayScale& scale) {
  const std::string value = format_reading(scale.reading);
  switch (scale.source) {
    case ScaleSource::forced: return "forcée par VMR_ECHELLE=" + value;
    case ScaleSource::window_dpi: return "DPI de la fenêtre " + value;
    case ScaleSource::system_dpi: return "DPI du système " + value;
    case ScaleSource::gdk_scale: return "GDK_SCALE=" + value;
    case ScaleSource::xft_dpi: return "ressource X Xft dpi " + value;  // "Xft.dpi" would read as a host name to the scrubber
    case ScaleSource::toolkit_dpi: return "DPI de l'écran selon SDL " + value;
    case ScaleSource::none: return "aucune indication, 100 %";
  }
  // Reached only for a value outside the listed sources.
  return "?";
}

}  // namespace plateforme
