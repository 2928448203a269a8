#include "interface/application.hpp"

#include <imgui.h>

#include "interface/launcher.hpp"

namespace interface {

namespace {

class LauncherApplication final : public fenetre::Application {
 public:
  LauncherApplication(fenetre::Context& context, std::vector<std::string> arguments)
      : launcher_(context, std::move(arguments)) {}

  void frame(fenetre::Context& context) override {
    launcher_.poll_channels(context);
    launcher_.schedule_repaint();
    std::optional<UserAction> raised = draw(context);
    if (raised) launcher_.carry_out(*raised, context);
  }

 private:
  std::optional<UserAction> draw(fenetre::Context& /*context*/) {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->WorkPos);
    ImGui::SetNextWindowSize(viewport->WorkSize);
    ImGui::Begin("##corps", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBringToFrontOnFocus);
    ImGui::End();
    return std::nullopt;
  }

  Launcher launcher_;
};

}  // namespace

std::unique_ptr<fenetre::Application> create_application(fenetre::Context& context,
                                                         const std::vector<std::string>& arguments) {
  return std::make_unique<LauncherApplication>(context, arguments);
}

}  // namespace interface
