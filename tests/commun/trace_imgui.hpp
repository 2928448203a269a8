#pragma once
// Reading back what the toolkit drew or placed, for the tests that draw the
// launcher's panels without a window.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <string>

#include "theme/palette.hpp"

namespace vmr_tests {

inline void expect_rect(const ImRect& rect, float x0, float y0, float x1, float y1, const std::string& what) {
  EXPECT_FLOAT_EQ(rect.Min.x, x0) << what;
  EXPECT_FLOAT_EQ(rect.Min.y, y0) << what;
  EXPECT_FLOAT_EQ(rect.Max.x, x1) << what;
  EXPECT_FLOAT_EQ(rect.Max.y, y1) << what;
}

// Vertices of the last frame in a colour, within a horizontal band.
inline int vertices_in(theme::Colour colour, float x0, float x1) {
  int count = 0;
  ImDrawData* data = ImGui::GetDrawData();
  for (int i = 0; i < data->CmdListsCount; ++i)
    for (const ImDrawVert& v : data->CmdLists[i]->VtxBuffer)
      if (v.col == colour.u32() && v.pos.x >= x0 - 0.01f && v.pos.x <= x1 + 0.01f) ++count;
  return count;
}

}  // namespace vmr_tests
