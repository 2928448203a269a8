#pragma once
// The launcher banner's content: what the offered launcher is, the banner
// text, and the button that starts the launcher's self-update.
#include <expected>
#include <filesystem>
#include <functional>
#include <system_error>

#include "interface/etat.hpp"

namespace interface {

// Draws the banner's row from the state; true when "Update the launcher"
// was clicked on this frame.
bool draw_launcher_banner(const AppState& state);

using ExecutablePath = std::function<std::expected<fs::path, std::error_code>()>;

// What a click on the button does: starts the self-update task when an
// offer is held and no update task runs; an unknown executable path becomes
// the banner text instead.
void launcher_update_clicked(AppState& state, const ExecutablePath& executable_path = {});

}  // namespace interface
