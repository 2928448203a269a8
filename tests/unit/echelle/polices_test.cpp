// Fonts baked at the monitor's scale: each size is baked at size × scale
// pixels and drawn at its size in points, so measures stay in points and the
// launcher's own text lands glyph texel on pixel.
#include <gtest/gtest.h>

#include <imgui.h>

#include <cmath>
#include <cstdio>
#include <cstdint>

#include "theme/theme.hpp"

namespace {

class FontsAtScale : public ::testing::Test {
 protected:
  void SetUp() override {
    context_ = ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
  }
  void TearDown() override { ImGui::DestroyContext(context_); }
  bool bake(float scale) {
    theme::SetupInputs inputs;
    inputs.system_fonts_folder = std::nullopt;
    inputs.scale = scale;
    const bool built = theme::setup(inputs).fonts_built;
    unsigned char* pixels = nullptr;
    ImGui::GetIO().Fonts->GetTexDataAsAlpha8(&pixels, &width_, &height_);
    ImGui::GetIO().Fonts->SetTexID(reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(3)));
    return built;
  }
  ImGuiContext* context_ = nullptr;
  int width_ = 0, height_ = 0;
};

TEST_F(FontsAtScale, BakedInPixelsMeasuredInPoints) {
  ASSERT_TRUE(bake(1));
  const theme::TextStyle button{theme::Family::bebas, theme::button_size};
  const theme::TextStyle body{theme::Family::proportional, theme::body_size};
  const ImVec2 button_at_1 = theme::measure_text("METTRE À JOUR LE LAUNCHER", button);
  const ImVec2 body_at_1 = theme::measure_text("Vérifiez votre connexion à Internet, puis cliquez sur Réessayer.", body);
  const int area_at_1 = width_ * height_;
  for (float scale : {1.25f, 1.5f, 2.0f}) {
    ASSERT_TRUE(bake(scale)) << scale;
    EXPECT_EQ(theme::fonts_scale(), scale);
    ImFont* font = theme::font(theme::Family::bebas, theme::button_size);
    ASSERT_NE(font, nullptr);
    EXPECT_FLOAT_EQ(font->FontSize, theme::button_size * scale) << scale;
    EXPECT_FLOAT_EQ(font->FontSize * font->Scale, theme::button_size) << scale;
    // The same texts no wider than at 100 %, where hinting rounds each
    // advance up to a whole pixel (measured: up to 10 % narrower at 125 %),
    // and the same height.
    const ImVec2 button_now = theme::measure_text("METTRE À JOUR LE LAUNCHER", button);
    const ImVec2 body_now = theme::measure_text("Vérifiez votre connexion à Internet, puis cliquez sur Réessayer.", body);
    std::printf("mesure ×%.2f : bouton %.1f (100 %% : %.1f), texte %.1f (100 %% : %.1f), atlas %dx%d\n", scale,
                button_now.x, button_at_1.x, body_now.x, body_at_1.x, width_, height_);
    EXPECT_LE(button_now.x, button_at_1.x * 1.01f) << scale;
    EXPECT_GE(button_now.x, button_at_1.x * 0.85f) << scale;
    EXPECT_LE(body_now.x, body_at_1.x * 1.01f) << scale;
    EXPECT_GE(body_now.x, body_at_1.x * 0.85f) << scale;
    EXPECT_EQ(button_now.y, button_at_1.y);
    EXPECT_EQ(body_now.y, body_at_1.y);
    // The atlas grows with the square of the scale.
    EXPECT_GT(width_ * height_, area_at_1 * scale * scale * 0.8f) << scale;
  }
}

TEST_F(FontsAtScale, LauncherTextLandsOnWholePixels) {
  for (float scale : {1.0f, 1.25f, 1.5f, 2.0f}) {
    ASSERT_TRUE(bake(scale));
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(800, 600);
    io.DisplayFramebufferScale = ImVec2(scale, scale);
    io.DeltaTime = 1.0f / 60;
    ImGui::NewFrame();
    ImDrawList* draw = ImGui::GetForegroundDrawList();
    // Positions between pixels at every scale; letter spacing between them too.
    theme::draw_text(draw, ImVec2(10.3f, 20.7f), "Serveur injoignable", {theme::Family::proportional, 15},
                     theme::colours::text);
    theme::draw_text(draw, ImVec2(33.1f, 61.45f), "JOUER", {theme::Family::bebas, 20, 1.2f}, theme::colours::text);
    ImGui::Render();
    int corners = 0, off = 0;
    const ImDrawData& data = *ImGui::GetDrawData();
    for (int n = 0; n < data.CmdListsCount; ++n) {
      for (const ImDrawVert& v : data.CmdLists[n]->VtxBuffer) {
        ++corners;
        const float px = v.pos.x * scale - v.uv.x * static_cast<float>(width_);
        const float py = v.pos.y * scale - v.uv.y * static_cast<float>(height_);
        if (std::abs(px - std::round(px)) > 0.01f || std::abs(py - std::round(py)) > 0.01f) ++off;
      }
    }
    EXPECT_GT(corners, 4 * 20) << scale;
    EXPECT_EQ(off, 0) << scale;
  }
}

}  // namespace
