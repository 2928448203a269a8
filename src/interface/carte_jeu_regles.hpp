#pragma once
// The game card's rules without a window: which rows it shows and what they
// say, when the installation folder field is offered, and how a long folder
// is shortened to its width.
#include <optional>
#include <string>
#include <vector>

#include "interface/etat.hpp"
#include "theme/palette.hpp"
#include "theme/texte.hpp"

namespace interface::game_card {

inline constexpr float row_label_size = 15;
inline constexpr float folder_label_size = 14;
inline constexpr float free_space_size = 13;
inline constexpr float error_size = 14;
inline constexpr float button_font = 17;
inline constexpr float button_height = 34;
inline constexpr float browse_font = 18;
inline constexpr float field_reserve = 112;  // the folder field leaves this much for "Browse…"

enum class RowKind { installed_version, folder, updates, launcher, language };

struct CardRow {
  RowKind kind;
  std::string label;
  std::string value;          // empty for the language row (the switcher)
  theme::Colour colour;
  bool dot = false;           // the green status dot after the value
  std::string hover;          // the whole folder path
};

std::vector<CardRow> game_card_rows(const AppState& state, bool compact);

// Idle, no version installed and a plan held: the player chooses the folder.
bool folder_section_shown(const AppState& state);

float row_height(bool compact);  // at least 28, or 24
float row_gap(bool compact);     // 8, or 4

// The text itself when it fits `width`; otherwise "…" and as much of its end
// as fits (the folder's own name is what tells paths apart).
std::string shorten_start(std::string_view text, const theme::Advance& advance, float width);

}  // namespace interface::game_card
