#include "interface/application.hpp"

#include <imgui.h>

#include <memory>
#include <optional>
#include <thread>

#include "accessibilite/pont.hpp"
#include "interface/annonces.hpp"
#include "interface/cadre.hpp"
#include "interface/launcher.hpp"
#include "interface/reperes.hpp"
#include "theme/accessibilite.hpp"
#include "theme/theme.hpp"

namespace interface {

namespace {

theme::UploadTexture uploader(fenetre::Context& context) {
  return [&context](std::span<const unsigned char> pixels, int width, int height, theme::Filtering filtering) {
    return reinterpret_cast<ImTextureID>(context.upload_texture(pixels, width, height, filtering));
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

// The system's accessibility bridge as the loop's companion.
class BridgeTurns final : public fenetre::LoopCompanion {
 public:
  explicit BridgeTurns(accessibilite::Bridge& bridge) : bridge_(bridge) {}
  void run_ready() override { bridge_.run_ready(); }
  void sleep_begins() override { bridge_.sleep_begins(); }
  void sleep_ends() override { bridge_.sleep_ends(); }

 private:
  accessibilite::Bridge& bridge_;
};

std::unique_ptr<accessibilite::Bridge> open_bridge(fenetre::Context& context) {
  accessibilite::BridgeEdges edges;
  edges.wake = context.loop_wake();
  edges.repaint = [handle = context.repaint_handle()] { handle.request_repaint(); };
  edges.window_origin = [&context] { return context.window_origin(); };
  edges.native_window = context.native_window();
  return accessibilite::open_bridge(std::move(edges));
}

// The atlas of every script, baked off the window thread.
struct FullFonts {
  std::unique_ptr<ImFontAtlas> atlas;
  theme::PreparedFonts prepared;
};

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
      : replaceable_fonts_(prepared != nullptr && prepared->fonts && prepared->fonts->built),
        wants_full_fonts_(replaceable_fonts_ && (prepared->fonts->coverage == theme::Coverage::launcher_texts ||
                                                 prepared->fonts->scale != context.display_scale())),
        themed_(set_up_theme(context, prepared != nullptr && prepared->fonts ? &*prepared->fonts : nullptr)),
        launcher_(context, std::move(arguments), [&context, prepared](AppState& state) {
          state.background = prepared != nullptr && prepared->background_decoded
                                 ? theme::upload_picture(prepared->background, uploader(context))
                                 : theme::load_background_picture(uploader(context));
        }),
        bridge_(open_bridge(context)) {
    if (bridge_) {
      turns_.emplace(*bridge_);
      context.set_loop_companion(&*turns_);
      context_ = &context;
    }
  }

  ~LauncherApplication() override {
    if (context_ != nullptr) context_->set_loop_companion(nullptr);
    // The bake reads fonts that the program's end takes down; it never waits on the network.
    if (const commun::TaskControl* bake = full_fonts_.control()) bake->wait_for_end();
  }

  void frame(fenetre::Context& context) override {
    bake_or_adopt_full_fonts(context);
    launcher_.poll_channels(context);
    launcher_.schedule_repaint();
    // The reader's tree is made only while one listens.
    const bool listening = bridge_ && bridge_->listening();
    if (listening) {
      theme::a11y::begin_frame(context_title, bridge_->take_requests());
    } else if (was_listening_) {
      theme::a11y::stop();
      announcer_ = {};
    }
    was_listening_ = listening;
    std::optional<Intent> raised = draw_frame(context, launcher_.state());
    follow_frame(launcher_.state());
    if (listening) {
      bridge_->publish(theme::a11y::end_frame());
      for (const std::string& text :
           announcer_.follow(announced_facts(launcher_.state(), maintenance::MonotonicTime::clock::now()))) {
        bridge_->announce(text);
      }
    }
    if (raised) launcher_.carry_out(*raised, context);
  }

  // A test that reads the landmarks then looks at the screen sees that frame.
  void frame_shown(fenetre::Context&) override { landmarks::end_frame(); }

 private:
  // The first atlas holds the launcher's own texts only; once the first frame
  // is up, every script that news and player names may hold is baked aside
  // and swapped in between two frames. The same goes when the window lands on
  // a monitor of another scale: until the new atlas is in, the old one draws.
  void bake_or_adopt_full_fonts(fenetre::Context& context) {
    if (replaceable_fonts_ && !full_fonts_.running() && context.display_scale() != requested_scale_) {
      wants_full_fonts_ = true;
    }
    if (!wants_full_fonts_) return;
    if (!full_fonts_.running()) {
      if (context.frames_drawn() == 0) return;
      requested_scale_ = context.display_scale();
      full_fonts_.launch(
          "polices",
          [scale = context.display_scale()](commun::Task<FullFonts>& task) {
            auto atlas = std::make_unique<ImFontAtlas>();
            auto prepared =
                theme::prepare_fonts(*atlas, theme::default_system_fonts_folder(), theme::Coverage::full, scale);
            if (!prepared.built) {
              return commun::TaskEnd::failed("l'atlas complet n'a pas pu être construit, l'atlas du démarrage reste");
            }
            task.send(FullFonts{std::move(atlas), std::move(prepared)});
            return commun::TaskEnd::succeeded();
          },
          {.repaint = context.repaint_handle()});
      return;
    }
    std::optional<FullFonts> baked;
    full_fonts_.drain([&](FullFonts fonts) { baked = std::move(fonts); });
    if (full_fonts_.running() && !baked) return;
    full_fonts_.release();
    wants_full_fonts_ = false;
    if (!baked) return;  // the task's end is in the log
    context.replace_font_atlas(std::move(baked->atlas), [fonts = std::make_shared<theme::PreparedFonts>(
                                                            std::move(baked->prepared))] {
      theme::adopt_fonts(std::move(*fonts));
    });
  }

  static constexpr const char* context_title = "Velmora Online";
  bool replaceable_fonts_;  // the shell shares the atlas, which can then be replaced
  bool wants_full_fonts_;
  bool themed_;
  float requested_scale_ = theme::fonts_scale();  // of the fonts in use or being baked
  Launcher launcher_;
  commun::TaskSlot<FullFonts> full_fonts_;
  std::unique_ptr<accessibilite::Bridge> bridge_;
  std::optional<BridgeTurns> turns_;
  fenetre::Context* context_ = nullptr;  // holds the companion while the bridge lives
  Announcer announcer_;
  bool was_listening_ = false;
};

}  // namespace

LauncherWindow launcher_window(std::string title, std::vector<std::string> arguments) {
  auto prepared = std::make_shared<Prepared>();
  LauncherWindow window;
  window.settings.title = std::move(title);
  window.settings.prepare = [prepared](ImFontAtlas& atlas, float scale) {
    // The picture does not wait for the fonts, the longer of the two.
    std::thread picture([prepared] {
      prepared->background = theme::decode_background_picture();
      prepared->background_decoded = true;
    });
    try {
      prepared->fonts =
          theme::prepare_fonts(atlas, theme::default_system_fonts_folder(), theme::Coverage::launcher_texts, scale);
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
