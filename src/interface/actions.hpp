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

// The intents that need more than one line.
void switch_language(AppState& state, commun::Langue langue);
void choose_folder(AppState& state, const ActionEdges& edges);
// Checks the folder (first installation), then installs or resumes.
void install_or_update(AppState& state);
void move_installation(AppState& state, const ActionEdges& edges);
void verify_files(AppState& state);

// The tasks.
void start_update_check(AppState& state);
void start_news_fetch(AppState& state);
void start_installation(AppState& state);
// Polls the server status for the whole run.
void start_status_follow(AppState& state);
// Asks the account service whether the stored session's token still holds.
void start_token_check(AppState& state, std::string token);
// A sign-in as the sign-in button asks it; nothing while one runs. The
// password leaves its field for the task alone.
void start_sign_in(AppState& state);

// "Mettre à jour le launcher": starts the self-update when an offer is held
// and no update task runs; an unknown executable path becomes the banner text.
void start_self_update(AppState& state, const ExecutablePath& executable_path = {});

// What a drawn frame asks without a click: the folder text as the game card
// shows it has its free space measured off the window thread when it
// changed (one measure at a time), and the notice says whether a paused
// download resumes there.
void follow_frame(AppState& state);
void follow_folder_text(AppState& state);

// Intents carried out on the window thread alone.
void sign_out(AppState& state);
// A website page in the browser, with the interface language added; an
// address outside the website is refused and logged.
void open_site_page(fenetre::Context& context, const AppState& state, std::string_view address);
// The community link, opened unchanged when it is an invitation.
void open_community_link(fenetre::Context& context, std::string_view link);
// Play: the game starts with its handoff file; the window then minimises.
void play_game(AppState& state, fenetre::Context& context, const compte::LaunchEdges& edges = {});

}  // namespace interface
