#pragma once
// The launcher's window logic without the drawing: creation of the state in
// the start-up order, the frame's channel polling, the timer and the actions.
// Tests drive it with their own toolkit context.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "fenetre/fenetre.hpp"
#include "compte/lancement.hpp"
#include "interface/etat.hpp"
#include "interface/panneaux.hpp"

namespace interface {

// Starts a task body on a detached thread; a throw is caught at its edge.
void start_task(std::function<void()> body);

// Play: the game starts with its handoff file; the window then minimises.
// Called by the action bar, which holds only the state.
void play_game(AppState& state, fenetre::Context& context, const compte::LaunchEdges& edges = {});
// The flows the panels start on the state, after they are drawn.
// A sign-in as the sign-in button asks it; nothing while one runs.
void start_sign_in(AppState& state);
void sign_out(AppState& state);
// The folder text as the game card shows it: measures its free space off the
// window thread when it changed (one measure at a time), and says whether a
// paused download resumes there.
void follow_folder_text(AppState& state);
// The free-space measure's answer, if it came (a frame step).
void take_free_space(AppState& state);
// A website page in the browser, with the interface language added; an
// address outside the website is refused and logged.
void open_site_page(fenetre::Context& context, const AppState& state, std::string_view address);
// The community link, opened unchanged when it is an invitation.
void open_community_link(fenetre::Context& context, std::string_view link);
void carry_out(const PanelRequest& request, fenetre::Context& context, AppState& state);

class Launcher {
 public:
  // `load_pictures` runs at its place in the start-up order (after the stored
  // session is read); the window passes the background picture's decoding.
  Launcher(fenetre::Context& context, std::vector<std::string> arguments,
           const std::function<void(AppState&)>& load_pictures = {});

  AppState& state() { return state_; }

  // Drains every task channel, in a fixed order, into the state.
  void poll_channels(fenetre::Context& context);
  // Asks for a frame after the status period, so the window is never idle longer.
  void schedule_repaint();
  // Carries out the one action the frame's drawing raised.
  void carry_out(const UserAction& action, fenetre::Context& context);

  void start_update_check();
  void start_news_fetch();
  void start_installation();
  void switch_language(commun::Langue langue);

  // Started directly by the panels rather than through a UserAction.
  // The sign-in button: the password leaves its field for the task alone.
  void start_sign_in();
  void sign_out();
  // Play: the game starts with its handoff file; the window then minimises.
  void play(fenetre::Context& context, const compte::LaunchEdges& edges = {});

  // The folder picker; tests replace it.
  std::function<std::optional<fs::path>(const fs::path& start)> pick_folder;
  // Ends the process at once after a successful self-update; tests replace it.
  std::function<void(int exit_code)> end_process;

 private:
  void handle(maj::UpdateEvent event);
  void handle_news(actus::NewsEvent event, fenetre::Context& context);
  void take_news_list(actus::ArticleList& list, fenetre::Context& context);
  void take_news_picture(const actus::NewsPicture& picture, fenetre::Context& context);
  void install_or_update();
  void move_installation();
  void verify_files();

  AppState state_;
};

}  // namespace interface
