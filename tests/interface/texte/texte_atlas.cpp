// Draws large white capitals and a white square from the font atlas over a
// black window, then stays open until killed: texte-atlas.sh checks the
// pixels of a screenshot. The atlas is baked on the shell's preparation
// thread, as the launcher's is.
#include <imgui.h>

#include <cstdio>
#include <memory>

#include "fenetre/fenetre.hpp"

namespace {

class Letters final : public fenetre::Application {
 public:
  void frame(fenetre::Context&) override {
    ImDrawList* draw = ImGui::GetBackgroundDrawList();
    // 8 times the 13-pixel face: each stem is several pixels wide.
    draw->AddText(ImGui::GetFont(), 104.0f, ImVec2(20, 40), IM_COL32_WHITE, "HH");
    // Solid shapes are drawn with the atlas's white texel.
    draw->AddRectFilled(ImVec2(300, 40), ImVec2(380, 140), IM_COL32_WHITE);
  }
};

}  // namespace

int main() {
  fenetre::WindowSettings settings;
  settings.title = "vmr-texte-atlas";
  settings.width = settings.min_width = 400;
  settings.height = settings.min_height = 200;
  settings.clear_rgba[0] = settings.clear_rgba[1] = settings.clear_rgba[2] = 0.0f;
  settings.clear_rgba[3] = 1.0f;
  settings.prepare = [](ImFontAtlas& atlas, float) {
    atlas.AddFontDefault();
    atlas.Build();
  };
  auto ran = fenetre::run(settings, [](fenetre::Context&) { return std::make_unique<Letters>(); });
  if (!ran) {
    std::fprintf(stderr, "%s\n", ran.error().c_str());
    return 1;
  }
  return 0;
}
