#pragma once
// The actions: what each intent does, and the only place where tasks start
// (each through its slot's launch). They run on the window thread once the
// frame is drawn; a task gets copies of its inputs.
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "compte/lancement.hpp"
#include "fenetre/fenetre.hpp"
#include "interface/etat.hpp"
#include "interface/intentions.hpp"

namespace interface {

using ExecutablePath = std::function<std::expected<fs::path, std::error_code>()>;

// What the actions ask of the system beyond the state; tests replace them.
struct ActionEdges {
  // The folder picker; without one nothing is picked.
  std::function<std::optional<fs::path>(const fs::path& start)> pick_folder;
  ExecutablePath executable_path;  // none: the running program's
  compte::LaunchEdges launch;
};

// What a click does: every intent the panels raise is carried out here,
// after the frame that raised it.
void carry_out(const Intent& intent, fenetre::Context& context, AppState& state, const ActionEdges& edges = {});

// The tasks that run from the first frame (update check, news, status
// follow, and the token check of a restored session); the start-up calls it
// once.
void start_up_tasks(AppState& state, std::optional<std::string> stored_token);

// What a drawn frame asks without a click: the folder text as the game card
// shows it has its free space measured off the window thread when it
// changed (one measure at a time), and the notice says whether a paused
// download resumes there.
void follow_frame(AppState& state);

// The community link, opened unchanged when it is an invitation.
void open_community_link(fenetre::Context& context, std::string_view link);

}  // namespace interface
