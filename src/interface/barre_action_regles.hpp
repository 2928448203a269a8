#pragma once
// The action bar's rules without a window: what the Play button says and
// whether it can be clicked, and which smaller button drives the update
// engine beside it.
#include <cstdint>
#include <optional>
#include <string>

#include "interface/etat.hpp"
#include "interface/intentions.hpp"
#include "theme/bouton.hpp"

namespace interface::action_bar {

inline constexpr float play_width = 340;
inline constexpr float play_height = 76;
inline constexpr float play_font = 46;
inline constexpr float maintenance_font = 30;
inline constexpr float item_gap = 16;  // between the row's items

enum class PlayReason { none, not_installed, task_running, launcher_update_required, update_required, no_session };

struct PlayFace {
  std::string label;
  float font_size = play_font;
  bool enabled = false;
  bool maintenance = false;
  std::string reason;  // empty when enabled
  PlayReason why = PlayReason::none;  // what disables it (none under maintenance)
};

// Maintenance in progress replaces the whole face; otherwise the first reason
// that applies, in PlayReason's order, disables it.
PlayFace play_face(const AppState& state, maintenance::MonotonicTime now, std::int64_t unix_now,
                   std::int64_t local_offset);

struct SecondaryButton {
  std::string label;
  float font_size = 20;
  float height = 44;
  theme::ButtonStyle style = theme::ButtonStyle::secondary;
  bool enabled = true;
  std::string hover_when_disabled;
  Intent action;
};

// Chosen by the update status (and, when idle, the game state); none while a
// check or a phase runs, and when idle with nothing to install.
std::optional<SecondaryButton> secondary_button(const AppState& state);

// The install button (Idle, and the game not installed or its update
// required) is primary: the sign-in button then steps back to secondary.
bool install_button_primary(const AppState& state);

// "Patientez : opération en cours" / "Please wait: operation in progress".
std::string busy_text();

}  // namespace interface::action_bar
