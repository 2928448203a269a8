#include <gtest/gtest.h>
#include <imgui.h>

#include <optional>

#include "commun/gui_sans_fenetre.hpp"
#include "interface/selecteur_langue.hpp"
#include "theme/theme.hpp"

namespace {

// Real frames of the toolkit without a window: fonts built, no renderer.
class SwitcherFrames : public ::testing::Test {
 protected:
  void SetUp() override {
    gui_.emplace(ImVec2(800, 600), [this](ImGuiIO&) {
      theme::setup({[](std::span<const unsigned char>, int, int, theme::Filtering) { return ImTextureID(1); },
                    &store_, commun::RepaintHandle{}, std::nullopt});
    });
  }
  void TearDown() override { gui_.reset(); }

  // One frame with the mouse at `mouse`, pressed or not; returns the raised action.
  std::optional<interface::Intent> frame(ImVec2 mouse, bool down) {
    ImGuiIO& io = ImGui::GetIO();
    io.DeltaTime = 1.0f / 60;
    io.MousePos = mouse;
    io.MouseDown[0] = down;
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(800, 600));
    ImGui::Begin("hote", nullptr, ImGuiWindowFlags_NoDecoration);
    origin_ = ImGui::GetCursorScreenPos();
    auto raised = interface::language_switcher();
    ImGui::End();
    ImGui::Render();
    return raised;
  }

  // Press and release over a point, as a player's click.
  std::optional<interface::Intent> click(ImVec2 at) {
    frame(at, false);
    frame(at, true);
    return frame(at, false);
  }

  std::map<std::string, std::any> store_;
  std::optional<vmr_tests::HeadlessGui> gui_;
  ImVec2 origin_{};
};

}  // namespace

TEST_F(SwitcherFrames, OnlyTheOtherLanguageIsClickable) {
  commun::set_language(commun::Langue::fr);
  frame(ImVec2(-1, -1), false);
  // "English" comes first on the row: in French it is the link.
  ImVec2 english(origin_.x + 10, origin_.y + 7);
  auto raised = click(english);
  ASSERT_TRUE(raised.has_value());
  ASSERT_TRUE(std::holds_alternative<interface::intent::SetLanguage>(*raised));
  EXPECT_EQ(std::get<interface::intent::SetLanguage>(*raised).language, commun::Langue::en);

  // In English the same place is plain text: nothing to click.
  commun::set_language(commun::Langue::en);
  EXPECT_FALSE(click(english).has_value());
  commun::set_language(commun::Langue::fr);
}
