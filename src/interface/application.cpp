#include "interface/application.hpp"

#include <imgui.h>

#include "commun/langue.hpp"
#include "config/config.hpp"
#include "interface/etat.hpp"
#include "interface/langue_choix.hpp"
#include "journal/journal.hpp"
#include "maj/versions.hpp"

namespace interface {

namespace {

using commun::fill;
using journal::log_line;

class LauncherApplication final : public fenetre::Application {
 public:
  LauncherApplication(fenetre::Context& context, std::vector<std::string> arguments) {
    state_.repaint = context.repaint_handle();
    state_.arguments = std::move(arguments);

    state_.data_folder = config::resolve_data_folder(state_.arguments);
    journal::set_log_path(state_.data_folder / "launcher.log");
    log_line(fill("démarrage du launcher {}", config::launcher_version));

    const bool after_update = config::has_after_update_marker(state_.arguments);
    if (after_update) log_line("relancé après la mise à jour du launcher");

    state_.addresses = config::decide_server_addresses(state_.arguments);
    state_.launcher_config = config::load_launcher_config(state_.data_folder);
    decide_language_at_start(state_.launcher_config.langue);

    auto decision = config::decide_game_folder(
        state_.launcher_config, state_.data_folder,
        [](const fs::path& folder) { return maj::installed_version(folder).has_value(); });
    state_.game_folder = decision.folder;

    if (after_update) {
      state_.notices.launcher_banner =
          commun::pick(commun::fill_pair("Launcher mis à jour : {}", "Launcher updated: {}", config::launcher_version));
    }
    state_.installed_version = maj::installed_version(state_.game_folder);
    state_.folder_display_text = state_.game_folder.string();
  }

  void frame(fenetre::Context& /*context*/) override {
    // Step 7: the window wakes at least this often without input.
    state_.repaint.request_repaint_after(std::chrono::seconds(30));

    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->WorkPos);
    ImGui::SetNextWindowSize(viewport->WorkSize);
    ImGui::Begin("##corps", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBringToFrontOnFocus);
    ImGui::End();
  }

 private:
  AppState state_;
};

}  // namespace

std::unique_ptr<fenetre::Application> create_application(fenetre::Context& context,
                                                         const std::vector<std::string>& arguments) {
  return std::make_unique<LauncherApplication>(context, arguments);
}

}  // namespace interface
