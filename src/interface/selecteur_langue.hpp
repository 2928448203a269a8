#pragma once
#include <optional>

#include "interface/etat.hpp"
#include "interface/intentions.hpp"

namespace interface {

// "English · Français" on one row: the language in use as plain text, the
// other as a link that asks for the switch.
std::optional<Intent> language_switcher();

}  // namespace interface
