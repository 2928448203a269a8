// The launcher banner's content on a real GUI context without a backend: its
// colours and icon by mandatory or not, its lines, and its button (enabled,
// disabled, replaced by the busy text and spinner), clicked with the toolkit's
// own mouse input.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include "commun/fenetre_factice.hpp"
#include "commun/gui_sans_fenetre.hpp"
#include "commun/tache_essai.hpp"
#include "commun/trace_imgui.hpp"
#include "interface/actions.hpp"
#include "interface/bandeau_launcher.hpp"
#include "theme/theme.hpp"

using namespace interface;
namespace c = theme::colours;

using vmr_tests::vertices_in;

namespace {

constexpr float width = 1000;

class Gui {
 public:
  Gui()
      : gui_(ImVec2(width, 200), [this](ImGuiIO&) {
          auto upload = [this](std::span<const unsigned char>, int, int, theme::Filtering) -> ImTextureID {
            return reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(++textures_));
          };
          theme::setup({upload, &store_, {}, std::nullopt});
        }) {}

  // One frame with the banner's row at (0, 0), the full width; the mouse at
  // `mouse`, pressed or not. Returns whether the button reported a click.
  bool frame(const AppState& state, ImVec2 mouse = ImVec2(-1, -1), bool pressed = false) {
    gui_.make_current();
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = mouse;
    io.MouseDown[0] = pressed;
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(width, 200));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::Begin("##bandeau", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground);
    ImGui::PopStyleVar();
    const bool clicked = draw_launcher_banner(state);
    row_height = ImGui::GetItemRectSize().y;
    ImGui::End();
    ImGui::Render();
    return clicked;
  }

  // A full click on the point: press, then release, as the toolkit sees them.
  bool click(const AppState& state, ImVec2 at) {
    frame(state, at);
    bool clicked = frame(state, at, true);
    clicked = frame(state, at, false) || clicked;
    return clicked;
  }

  float row_height = 0;

 private:
  std::uintptr_t textures_ = 100;
  std::map<std::string, std::any> store_;
  vmr_tests::HeadlessGui gui_;  // last: its set-up uses the two above
};

AppState offering(std::optional<std::string> minimum = std::nullopt) {
  AppState state;
  maj::InfoLauncher entry;
  entry.version = "0.8.0";
  entry.url = "launcher-0.8.0.exe";
  entry.versionMinimale = minimum;
  state.launcher_update = entry;
  maj::UpdatePlan plan;
  plan.manifest.launcher = entry;
  state.update_plan = plan;
  return state;
}

// The button sits at the right end of the row, vertically centred.
ImVec2 button_point(const Gui& gui) { return ImVec2(width - 12, gui.row_height / 2); }

}  // namespace

TEST(LauncherBanner, OfferedUpdateShowsArrowLineAndAButtonThatClicks) {
  commun::set_language(commun::Langue::fr);
  Gui gui;
  AppState state = offering();
  EXPECT_FALSE(gui.frame(state));
  EXPECT_FLOAT_EQ(gui.row_height, 36);
  // The download arrow in light gold in the 20-point square on the left.
  EXPECT_GT(vertices_in(c::gold_light, 0, 20), 0);
  // The new-version line in the light text colour, after the icon.
  EXPECT_GT(vertices_in(c::text, 28, 500), 0);
  EXPECT_EQ(vertices_in(c::on_gold, 0, width), 0);
  EXPECT_TRUE(gui.click(state, button_point(gui)));
  // Nowhere near the button: no click.
  EXPECT_FALSE(gui.click(state, ImVec2(width / 2, gui.row_height / 2)));
}

TEST(LauncherBanner, MandatoryUpdateUsesDarkTextAndTheWarningTriangle) {
  Gui gui;
  AppState state = offering("0.8.0");
  gui.frame(state);
  EXPECT_GT(vertices_in(c::on_gold, 0, 20), 0);  // the triangle, in the text colour
  EXPECT_GT(vertices_in(c::on_gold, 28, 600), 0);
  EXPECT_EQ(vertices_in(c::gold_light, 0, 20), 0);
}

TEST(LauncherBanner, TheButtonWaitsForOtherTasksAndGivesWayToTheSpinner) {
  Gui gui;
  AppState state = offering();
  // An update check, installation or move runs: disabled, no click.
  vmr_tests::occupy(state.update_events);
  gui.frame(state);
  EXPECT_FALSE(gui.click(state, button_point(gui)));
  state.update_events.stop();

  // The self-update runs: the busy text and a spinner instead of the button.
  vmr_tests::occupy(state.self_update);
  gui.frame(state);
  EXPECT_FALSE(gui.click(state, button_point(gui)));
  EXPECT_GT(vertices_in(c::text, width - 250, width), 0) << "busy text and spinner on the right";
  state.self_update.stop();
  EXPECT_TRUE(gui.click(state, button_point(gui)));
}

TEST(LauncherBanner, TextAloneHasNoButton) {
  Gui gui;
  AppState state;
  state.notices.launcher_banner = "Launcher mis à jour : 0.8.0";
  gui.frame(state);
  EXPECT_GT(vertices_in(c::text, 28, 400), 0);
  EXPECT_EQ(vertices_in(c::text, width - 250, width), 0);
  EXPECT_FALSE(gui.click(state, button_point(gui)));

  // With an offer too (a failed attempt): both lines, and the button again.
  AppState both = offering();
  both.notices.launcher_banner = "Le launcher n'a pas pu se mettre à jour.";
  gui.frame(both);
  EXPECT_TRUE(gui.click(both, button_point(gui)));
}

TEST(LauncherBannerClick, NothingStartsWithoutAnOfferOrWhileATaskRuns) {
  AppState state;
  vmr_tests::FakeContext context;
  int asked = 0;
  ActionEdges edges;
  edges.executable_path = [&] {
    ++asked;
    return std::expected<fs::path, std::error_code>(fs::path("/nulle/part/velmora-launcher"));
  };
  carry_out(intent::UpdateLauncher{}, context, state, edges);
  EXPECT_EQ(asked, 0);
  EXPECT_FALSE(state.self_update);

  AppState busy = offering();
  vmr_tests::occupy(busy.update_events);
  carry_out(intent::UpdateLauncher{}, context, busy, edges);
  EXPECT_EQ(asked, 0);
  EXPECT_FALSE(busy.self_update);
}
