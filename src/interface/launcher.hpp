#pragma once
// The launcher's window logic without the drawing: the state made in the
// start-up order, the tasks' messages applied each frame (reducteur.hpp),
// and the intents carried out (carry_out, actions.hpp). Tests drive it with
// their own toolkit context.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "compte/lancement.hpp"
#include "fenetre/fenetre.hpp"
#include "interface/actions.hpp"
#include "interface/etat.hpp"
#include "interface/intentions.hpp"

namespace interface {

class Launcher {
 public:
  // `load_pictures` runs at its place in the start-up order (after the stored
  // session is read); the window passes the background picture's decoding.
  Launcher(fenetre::Context& context, std::vector<std::string> arguments,
           const std::function<void(AppState&)>& load_pictures = {});

  AppState& state() { return state_; }

  // Applies every task's waiting messages to the state.
  void poll_channels(fenetre::Context& context);
  // Asks for a frame after the status period, so the window is never idle longer.
  void schedule_repaint();

  // What a click does (actions.hpp), with this launcher's edges below.
  void carry_out(const Intent& intent, fenetre::Context& context);

  // The folder picker; tests replace it.
  std::function<std::optional<fs::path>(const fs::path& start)> pick_folder;
  // The running program's path and the game's start: the system's unless
  // tests replace them.
  ExecutablePath executable_path;
  compte::LaunchEdges launch_edges;
  // Ends the process at once after a successful self-update; tests replace it.
  std::function<void(int exit_code)> end_process;

 private:
  AppState state_;
};

}  // namespace interface
