#pragma once
// The panels' text-fit tests run at the scales of the players' monitors: the
// fonts of the current GUI context baked again at `scale` pixels per point
// (the layout stays in points).
#include <imgui.h>

#include <cstdint>
#include <optional>

#include "theme/polices.hpp"

namespace vmr_tests {

inline constexpr float display_scales[] = {1.0f, 1.25f, 1.5f, 2.0f};

inline bool bake_fonts_at(float scale) {
  const bool built = theme::bake_fonts(theme::register_fonts(std::nullopt), scale);
  ImGuiIO& io = ImGui::GetIO();
  unsigned char* pixels = nullptr;
  int w = 0, h = 0;
  io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(1)));
  return built;
}

}  // namespace vmr_tests
