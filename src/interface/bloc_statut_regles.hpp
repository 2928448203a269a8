#pragma once
// The status block's rules without a window: its icon, title, colour, line
// and progress bar for each update status, the transfer line of a download,
// and the height the block needs.
#include <chrono>
#include <optional>
#include <string>

#include "interface/etat.hpp"
#include "theme/palette.hpp"

namespace interface::status_block {

inline constexpr float column_max_width = 760;
inline constexpr float item_gap = 2;
inline constexpr float icon_size = 22;
inline constexpr float spinner_size = 18;
inline constexpr float title_size = 26;
inline constexpr float title_spacing = 1.04f;
inline constexpr float line_size = 15;
inline constexpr float details_link_size = 14;
inline constexpr float bar_gap = 4;

enum class StatusIcon { spinner, check, download, warning };
enum class Bar { none, determinate, moving };

struct StatusContent {
  StatusIcon icon = StatusIcon::spinner;
  std::string title;
  theme::Colour title_colour;
  std::optional<std::string> line;
  Bar bar = Bar::none;
  float fraction = 0;  // determinate bars
  bool failed = false;
};

// `check_age_seconds`: time since the last successful check, if any.
// `speed`: the smoothed download speed in bytes per second (0: none yet).
StatusContent status_content(const AppState& state, std::optional<std::uint64_t> check_age_seconds, double speed);

// "{done} / {total} MB · {speed} MB/s · {time} left", as far as known.
std::string transfer_line(const status::Progress& progress, double speed, commun::Langue language);

// Height the column needs, and the gap above it to centre it in `available`
// (rounded to 1/32 of a point, never negative).
float needed_height(bool bar, bool failed, bool launch_notice, bool line, bool account_notice = false);
float top_gap(float available, float needed);

// "Afficher les détails" / "Masquer les détails" and their English pair.
std::string details_link_text(bool open);

// The sign-in notice while signed in ("Connecté pour cette fois seulement : …"):
// the sign-in card that shows it otherwise is hidden then, so the block shows
// it on a row of its own until the player dismisses it.
std::optional<std::string> account_notice(const AppState& state);
inline constexpr float account_notice_size = 14;
// "Masquer" / "Dismiss".
std::string dismiss_text();

}  // namespace interface::status_block
