#include "interface/application.hpp"

#include <imgui.h>

#include "interface/cadre.hpp"
#include "interface/launcher.hpp"
#include "theme/theme.hpp"

namespace interface {

namespace {

theme::UploadTexture uploader(fenetre::Context& context) {
  return [&context](std::span<const unsigned char> pixels, int width, int height, theme::Filtering filtering) {
    return reinterpret_cast<ImTextureID>(context.upload_texture(
        pixels, width, height,
        filtering == theme::Filtering::linear ? fenetre::Filtering::linear : fenetre::Filtering::nearest));
  };
}

// The theme comes first in the start-up order: fonts, style, gradients.
bool set_up_theme(fenetre::Context& context) {
  ImGui::GetIO().ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
  theme::setup({uploader(context), &context.data_store(), context.repaint_handle()});
  return true;
}

class LauncherApplication final : public fenetre::Application {
 public:
  LauncherApplication(fenetre::Context& context, std::vector<std::string> arguments)
      : themed_(set_up_theme(context)),
        launcher_(context, std::move(arguments), [&context](AppState& state) {
          state.background = theme::load_background_picture(uploader(context));
        }) {}

  void frame(fenetre::Context& context) override {
    launcher_.poll_channels(context);
    launcher_.schedule_repaint();
    std::optional<UserAction> raised = draw(context);
    if (raised) launcher_.carry_out(*raised, context);
  }

 private:
  std::optional<UserAction> draw(fenetre::Context& context) { return draw_frame(context, launcher_.state()); }

  bool themed_;
  Launcher launcher_;
};

}  // namespace

std::unique_ptr<fenetre::Application> create_application(fenetre::Context& context,
                                                         const std::vector<std::string>& arguments) {
  return std::make_unique<LauncherApplication>(context, arguments);
}

}  // namespace interface
