#include "interface/application.hpp"

#include <imgui.h>

#include <optional>
#include <thread>

#include "interface/cadre.hpp"
#include "interface/launcher.hpp"
#include "interface/reperes.hpp"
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
bool set_up_theme(fenetre::Context& context, theme::PreparedFonts* prepared) {
  ImGui::GetIO().ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
  theme::SetupInputs inputs{uploader(context), &context.data_store(), context.repaint_handle()};
  inputs.prepared = prepared;
  theme::setup(inputs);
  return true;
}

// Made on the shell's preparation thread, read once the window exists (the
// shell joins that thread before it creates the application).
struct Prepared {
  std::optional<theme::PreparedFonts> fonts;
  bool background_decoded = false;
  std::optional<theme::Image> background;
};

class LauncherApplication final : public fenetre::Application {
 public:
  LauncherApplication(fenetre::Context& context, std::vector<std::string> arguments, Prepared* prepared)
      : themed_(set_up_theme(context, prepared != nullptr && prepared->fonts ? &*prepared->fonts : nullptr)),
        launcher_(context, std::move(arguments), [&context, prepared](AppState& state) {
          state.background = prepared != nullptr && prepared->background_decoded
                                 ? theme::upload_picture(prepared->background, uploader(context))
                                 : theme::load_background_picture(uploader(context));
        }) {}

  void frame(fenetre::Context& context) override {
    launcher_.poll_channels(context);
    launcher_.schedule_repaint();
    std::optional<UserAction> raised = draw(context);
    reperes::end_frame();
    if (raised) launcher_.carry_out(*raised, context);
  }

 private:
  std::optional<UserAction> draw(fenetre::Context& context) { return draw_frame(context, launcher_.state()); }

  bool themed_;
  Launcher launcher_;
};

}  // namespace

LauncherWindow launcher_window(std::string title, std::vector<std::string> arguments) {
  auto prepared = std::make_shared<Prepared>();
  LauncherWindow window;
  window.settings.title = std::move(title);
  window.settings.prepare = [prepared](ImFontAtlas& atlas) {
    // The picture does not wait for the fonts, the longer of the two.
    std::thread picture([prepared] {
      prepared->background = theme::decode_background_picture();
      prepared->background_decoded = true;
    });
    try {
      prepared->fonts = theme::prepare_fonts(atlas, theme::default_system_fonts_folder());
    } catch (...) {
      picture.join();
      throw;
    }
    picture.join();
  };
  window.create = [prepared, arguments = std::move(arguments)](fenetre::Context& context) {
    auto application = std::make_unique<LauncherApplication>(context, arguments, prepared.get());
    *prepared = Prepared{};  // the decoded pixels and font records are not kept
    return application;
  };
  return window;
}

}  // namespace interface
