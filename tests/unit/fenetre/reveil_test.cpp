// The window's wake-up rule: which signals of a frame ask for the next one,
// and after what delay; then the signals read from a real GUI context
// (no backend) for a menu that opens, a hover text, a text field being
// edited and a window at rest.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <functional>
#include <optional>

#include "commun/gui_sans_fenetre.hpp"
#include "fenetre/reveil.hpp"

using namespace fenetre;
using std::chrono::milliseconds;

namespace {

struct Case {
  const char* what;
  FrameSignals signals;
  std::optional<milliseconds> delay;
};

FrameSignals with(std::function<void(FrameSignals&)> set) {
  FrameSignals s;
  set(s);
  return s;
}

}  // namespace

TEST(NextFrame, EachSignalAsksItsDelay) {
  const Case cases[] = {
      {"nothing pending", {}, std::nullopt},
      {"input changed", with([](auto& s) { s.input_changed = true; }), milliseconds(0)},
      {"input held for the next frame", with([](auto& s) { s.input_held = true; }), milliseconds(0)},
      {"a window measured or appearing", with([](auto& s) { s.window_measured = true; }), milliseconds(0)},
      {"a focus move or scroll", with([](auto& s) { s.navigation_pending = true; }), milliseconds(0)},
      {"an atlas to swap", with([](auto& s) { s.atlas_pending = true; }), milliseconds(0)},
      {"a caret just reset", with([](auto& s) { s.caret_timer = -0.3f; }), milliseconds(1101)},
      {"a caret shown", with([](auto& s) { s.caret_timer = 0.5f; }), milliseconds(301)},
      {"a caret hidden", with([](auto& s) { s.caret_timer = 1.0f; }), milliseconds(201)},
      {"a caret that does not blink", with([](auto& s) { s.caret_timer = 0.5f; s.caret_blinks = false; }),
       std::nullopt},
      {"a caret and a menu: the menu first",
       with([](auto& s) { s.caret_timer = 0.5f; s.window_measured = true; }), milliseconds(0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto delay = next_frame_delay(c.signals);
    ASSERT_EQ(delay.has_value(), c.delay.has_value());
    // Within a millisecond: the float timer rounds either way.
    if (delay) {
      EXPECT_NEAR(static_cast<double>(delay->count()), static_cast<double>(c.delay->count()), 1.0);
    }
  }
}

// The caret changes at 0.8 s and 1.2 s of each period: one frame per change,
// never more.
TEST(NextFrame, CaretBlinksAtTheToolkitsPeriodAndNoFaster) {
  const std::pair<float, long long> cases[] = {
      {-0.3f, 1101}, {0.0f, 801}, {0.79f, 11}, {0.85f, 351}, {1.19f, 11}, {1.25f, 751}, {2.05f, 351}, {12.5f, 301},
  };
  for (auto [timer, expected] : cases) {
    SCOPED_TRACE(timer);
    EXPECT_NEAR(static_cast<double>(caret_toggle_delay(timer).count()), static_cast<double>(expected), 1.0);
  }
  // Walking the timer by the delays asked: a change of the caret each time,
  // two frames per 1.2 s.
  auto shown = [](float t) { return t <= 0 || std::fmod(t, 1.2f) <= 0.8f; };
  float t = -0.3f;
  int frames = 0;
  while (t < 12.0f) {
    const float next = t + static_cast<float>(caret_toggle_delay(t).count()) / 1000.0f;
    EXPECT_NE(shown(t), shown(next)) << "at " << t;
    t = next;
    ++frames;
  }
  EXPECT_LE(frames, 21);
}

namespace {

// A GUI context without a backend, with keyboard navigation.
class Gui {
 public:
  Gui()
      : gui_(ImVec2(800, 600), [](ImGuiIO& io) {
          io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
          for (int k = 0; k < ImGuiKey_COUNT; ++k) io.KeyMap[k] = k;
        }) {}

  // One frame: `draw` inside a full-screen window; the signals it leaves.
  FrameSignals frame(const std::function<void()>& draw, ImVec2 pointer = ImVec2(-FLT_MAX, -FLT_MAX),
                     bool button = false) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = pointer;
    io.MouseDown[0] = button;
    gui_.host_frame(draw);
    return toolkit_signals();
  }

 private:
  vmr_tests::HeadlessGui gui_;
};

bool asks_at_once(const FrameSignals& s) { return next_frame_delay(s) == milliseconds(0); }

}  // namespace

TEST(ToolkitSignals, AWindowAtRestAsksNothing) {
  Gui gui;
  auto draw = [] {
    ImGui::Button("bouton");
    // A child out of sight stays hidden on purpose.
    ImGui::SetCursorPos(ImVec2(300, 900));
    ImGui::BeginChild("hors-champ", ImVec2(100, 100));
    ImGui::TextUnformatted("x");
    ImGui::EndChild();
  };
  EXPECT_TRUE(gui.frame(draw).window_measured);  // the first frame of the window
  for (int i = 0; i < 3; ++i) {
    const FrameSignals s = gui.frame(draw);
    EXPECT_EQ(next_frame_delay(s), std::nullopt) << "frame " << i;
  }
}

TEST(ToolkitSignals, AMenuOpenedByAClickAsksForTheFrameThatShowsIt) {
  Gui gui;
  bool menu_shown = false;
  auto draw = [&] {
    if (ImGui::Button("compte")) ImGui::OpenPopup("menu");
    menu_shown = false;
    if (ImGui::BeginPopup("menu")) {
      ImGui::TextUnformatted("Se déconnecter");
      menu_shown = !ImGui::GetCurrentWindow()->Hidden;
      ImGui::EndPopup();
    }
  };
  const ImVec2 on_button(20, 15);
  gui.frame(draw, on_button);
  gui.frame(draw, on_button);
  EXPECT_FALSE(asks_at_once(gui.frame(draw, on_button, true)));  // pressed: nothing opened yet
  // Released: the menu opens, measured on a hidden frame.
  const FrameSignals opened = gui.frame(draw, on_button);
  EXPECT_FALSE(menu_shown);
  EXPECT_TRUE(opened.window_measured);
  EXPECT_TRUE(asks_at_once(opened));
  // The next frame shows it, and the one after asks for nothing more.
  gui.frame(draw, on_button);
  EXPECT_TRUE(menu_shown);
  const FrameSignals settled = gui.frame(draw, on_button);
  EXPECT_TRUE(menu_shown);
  EXPECT_EQ(next_frame_delay(settled), std::nullopt);
}

TEST(ToolkitSignals, AHoverTextAsksForTheFrameThatShowsIt) {
  Gui gui;
  bool tip_shown = false;
  auto draw = [&] {
    ImGui::BeginDisabled();
    ImGui::Button("inactif");
    ImGui::EndDisabled();
    tip_shown = false;
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
      ImGui::BeginTooltip();
      ImGui::TextUnformatted("Patientez : opération en cours");
      tip_shown = !ImGui::GetCurrentWindow()->Hidden;
      ImGui::EndTooltip();
    }
  };
  gui.frame(draw);
  gui.frame(draw);
  const FrameSignals rested = gui.frame(draw, ImVec2(20, 15));
  EXPECT_FALSE(tip_shown);
  EXPECT_TRUE(asks_at_once(rested));
  const FrameSignals shown = gui.frame(draw, ImVec2(20, 15));
  EXPECT_TRUE(tip_shown);
  EXPECT_EQ(next_frame_delay(shown), std::nullopt);
}

TEST(ToolkitSignals, ATextFieldBeingEditedAsksForTheCaretsNextChange) {
  Gui gui;
  char text[32] = "demo";
  auto draw = [&] { ImGui::InputText("pseudo", text, sizeof text); };
  const ImVec2 on_field(40, 15);
  gui.frame(draw, on_field);
  gui.frame(draw, on_field);
  gui.frame(draw, on_field, true);
  gui.frame(draw, on_field);
  // Edited, pointer at rest: only the caret asks, no sooner than its change.
  for (int i = 0; i < 3; ++i) gui.frame(draw, on_field);
  const FrameSignals s = gui.frame(draw, on_field);
  ASSERT_TRUE(s.caret_timer.has_value());
  EXPECT_FALSE(s.window_measured || s.navigation_pending);
  const auto delay = next_frame_delay(s);
  ASSERT_TRUE(delay.has_value());
  EXPECT_EQ(*delay, caret_toggle_delay(*s.caret_timer));
  EXPECT_GT(delay->count(), 100);
  // Once the field lets go, nothing is asked.
  ImGui::GetIO().ConfigInputTextCursorBlink = false;
  EXPECT_EQ(next_frame_delay(gui.frame(draw, on_field)), std::nullopt);
  ImGui::GetIO().ConfigInputTextCursorBlink = true;
  gui.frame(draw, ImVec2(400, 400), true);
  gui.frame(draw, ImVec2(400, 400));
  const FrameSignals released = gui.frame(draw, ImVec2(400, 400));
  EXPECT_FALSE(released.caret_timer.has_value());
  EXPECT_EQ(next_frame_delay(released), std::nullopt);
}

TEST(ToolkitSignals, InputSnapshotsTellAChange) {
  Gui gui;
  ImGui::GetIO().MousePos = ImVec2(10, 10);
  ImGui::NewFrame();
  const InputSnapshot a = input_snapshot();
  ImGui::Render();
  ImGui::GetIO().MouseDown[0] = true;
  ImGui::NewFrame();
  const InputSnapshot b = input_snapshot();
  ImGui::Render();
  EXPECT_NE(a, b);
  ImGui::NewFrame();
  const InputSnapshot c = input_snapshot();
  ImGui::Render();
  EXPECT_EQ(b, c);
}
