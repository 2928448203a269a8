// The monitor's scale from what each source says, rounded to a quarter, and
// the window's size and place at that scale within the work area.
#include <gtest/gtest.h>

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "fenetre/echelle.hpp"
#include "plateforme/plateforme.hpp"

// The tables name only the sources each case sets.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

using plateforme::ScaleReadings;
using plateforme::ScaleSource;

namespace {

// What the readings give: the scale and the source it came from.
struct ScaleCase {
  const char* what;
  ScaleReadings readings;
  float scale;
  ScaleSource source;
};

template <std::size_t N>
void expect_choices(const ScaleCase (&cases)[N]) {
  for (const auto& c : cases) {
    const auto chosen = plateforme::choose_display_scale(c.readings);
    EXPECT_EQ(chosen.scale, c.scale) << c.what;
    EXPECT_EQ(chosen.source, c.source) << c.what;
  }
}

TEST(DisplayScale, RoundsToTheNearestQuarterWithinOneToFour) {
  const struct {
    double factor;
    float scale;
  } cases[] = {
      {1.0, 1},      {1.04, 1},   {1.125, 1.25}, {1.2, 1.25}, {1.25, 1.25}, {1.37, 1.25}, {1.4, 1.5},
      {1.5, 1.5},    {1.75, 1.75}, {1.8, 1.75},  {2.0, 2},    {2.3, 2.25},  {0.5, 1},    {0.75, 1},
      {0.0, 1},      {-2, 1},     {4.6, 4},      {100, 4},
      {std::numeric_limits<double>::quiet_NaN(), 1}, {std::numeric_limits<double>::infinity(), 1},
  };
  for (const auto& c : cases) EXPECT_EQ(plateforme::round_scale(c.factor), c.scale) << c.factor;
}

TEST(DisplayScale, EachSourceAloneAndItsUnit) {
  const ScaleCase cases[] = {
      {"nothing", {}, 1, ScaleSource::none},
      {"forced factor", {.forced = 1.5}, 1.5, ScaleSource::forced},
      {"window 144 dpi", {.window_dpi = 144}, 1.5, ScaleSource::window_dpi},
      {"window 120 dpi", {.window_dpi = 120}, 1.25, ScaleSource::window_dpi},
      {"system 192 dpi", {.system_dpi = 192}, 2, ScaleSource::system_dpi},
      {"GDK_SCALE factor", {.gdk_scale = 2}, 2, ScaleSource::gdk_scale},
      {"Xft.dpi 96", {.xft_dpi = 96}, 1, ScaleSource::xft_dpi},
      {"Xft.dpi 144", {.xft_dpi = 144}, 1.5, ScaleSource::xft_dpi},
      {"Xft.dpi 168", {.xft_dpi = 168}, 1.75, ScaleSource::xft_dpi},
      {"toolkit 100 dpi (Xvfb)", {.toolkit_dpi = 100}, 1, ScaleSource::toolkit_dpi},
      {"toolkit 144 dpi", {.toolkit_dpi = 144}, 1.5, ScaleSource::toolkit_dpi},
  };
  expect_choices(cases);
}

TEST(DisplayScale, FirstSensibleSourceWins) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const ScaleCase cases[] = {
      {"forced over all", {.forced = 1.25, .window_dpi = 192, .system_dpi = 96, .gdk_scale = 2, .xft_dpi = 144,
                           .toolkit_dpi = 96}, 1.25, ScaleSource::forced},
      {"window over system", {.window_dpi = 144, .system_dpi = 96}, 1.5, ScaleSource::window_dpi},
      {"GDK_SCALE over Xft.dpi", {.gdk_scale = 2, .xft_dpi = 144}, 2, ScaleSource::gdk_scale},
      {"Xft.dpi over the toolkit", {.xft_dpi = 144, .toolkit_dpi = 96}, 1.5, ScaleSource::xft_dpi},
      {"Xft.dpi at 96 still wins over a physical 157", {.xft_dpi = 96, .toolkit_dpi = 157}, 1, ScaleSource::xft_dpi},
      {"zero window DPI is silent", {.window_dpi = 0, .system_dpi = 120}, 1.25, ScaleSource::system_dpi},
      {"negative GDK_SCALE is silent", {.gdk_scale = -1, .xft_dpi = 192}, 2, ScaleSource::xft_dpi},
      {"NaN forced is silent", {.forced = nan, .toolkit_dpi = 144}, 1.5, ScaleSource::toolkit_dpi},
      {"an absurd DPI is silent", {.xft_dpi = 1e9}, 1, ScaleSource::none},
  };
  expect_choices(cases);
}

TEST(DisplayScale, XftDpiReadFromTheResourceString) {
  const struct {
    const char* resources;
    std::optional<double> dpi;
  } cases[] = {
      {"Xft.dpi:\t144\n", 144},
      {"Xcursor.size:\t24\nXft.antialias:\t1\nXft.dpi:\t120\nXft.hinting:\t1\n", 120},
      {"Xft.dpi: 96", 96},
      {"Xft.dpi:\t144.5\n", 144.5},
      {"  Xft.dpi :\t192  \n", 192},
      {"*dpi:\t168\n", 168},
      {"Xft.dpi:\t96\nXft.dpi:\t144\n", 144},  // the last one given
      {"Xft.dpi:\tgrand\n", std::nullopt},
      {"Xft.dpi:\t\n", std::nullopt},
      {"Xft.dpix:\t144\n", std::nullopt},
      {"Emacs.dpi:\t144\n", std::nullopt},
      {"", std::nullopt},
      {"Xft.dpi\t144\n", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(plateforme::xft_dpi_from_resources(c.resources), c.dpi) << c.resources;
}

TEST(DisplayScale, LogTextNamesTheSource) {
  EXPECT_EQ(plateforme::describe_scale_source({1.5, ScaleSource::xft_dpi, 144}), "ressource X Xft dpi 144");
  EXPECT_EQ(plateforme::describe_scale_source({1.5, ScaleSource::window_dpi, 144}), "DPI de la fenêtre 144");
  EXPECT_EQ(plateforme::describe_scale_source({1.25, ScaleSource::forced, 1.25}), "forcée par VMR_ECHELLE=1.25");
  EXPECT_EQ(plateforme::describe_scale_source({}), "aucune indication, 100 %");
}

// The real reading on this machine: the forced value is read from the
// environment by the platform layer (tests and benchmarks use it).
TEST(DisplayScale, ForcedValueIsReadFromTheEnvironment) {
  ASSERT_EQ(::setenv("VMR_ECHELLE", "1.75", 1), 0);
  EXPECT_EQ(plateforme::read_scale_sources({}).forced, 1.75);
  ASSERT_EQ(::setenv("VMR_ECHELLE", "1,5", 1), 0);
  EXPECT_EQ(plateforme::read_scale_sources({}).forced, std::nullopt);
  ASSERT_EQ(::unsetenv("VMR_ECHELLE"), 0);
  EXPECT_EQ(plateforme::read_scale_sources({}).forced, std::nullopt);
}

using fenetre::PixelRect;

TEST(WindowGeometry, LogicalSizeTimesScaleWithinTheWorkArea) {
  const struct {
    const char* what;
    float scale;
    PixelRect area;
    PixelRect window;
    int min_width, min_height;
  } cases[] = {
      {"100 % on 1920x1040", 1, {0, 0, 1920, 1040}, {320, 140, 1280, 760}, 1024, 640},
      {"125 % on 1920x1040", 1.25, {0, 0, 1920, 1040}, {160, 45, 1600, 950}, 1280, 800},
      {"150 % on 2560x1600", 1.5, {0, 0, 2560, 1600}, {320, 230, 1920, 1140}, 1536, 960},
      {"200 % on 3840x2100", 2, {0, 0, 3840, 2100}, {640, 290, 2560, 1520}, 2048, 1280},
      // 1366x768 at 125 %: 1600x950 does not fit; the largest size that does.
      {"125 % on 1366x728", 1.25, {0, 0, 1366, 728}, {0, 0, 1366, 728}, 1280, 728},
      // 150 % on 1920x1040: 1920x1140 is too high; the minimum (960) still fits.
      {"150 % on 1920x1040", 1.5, {0, 0, 1920, 1040}, {0, 0, 1920, 1040}, 1536, 960},
      // A second monitor at an offset: centred in its own area.
      {"100 % on a monitor at 1920,0", 1, {1920, 0, 1600, 900}, {2080, 70, 1280, 760}, 1024, 640},
      {"odd sizes round", 1.25, {0, 0, 1001, 701}, {0, 0, 1001, 701}, 1001, 701},
      {"175 % rounds to whole pixels", 1.75, {0, 0, 4000, 4000}, {880, 1335, 2240, 1330}, 1792, 1120},
  };
  for (const auto& c : cases) {
    const auto g = fenetre::initial_geometry(1280, 760, 1024, 640, c.scale, c.area);
    EXPECT_EQ(g.window.width, c.window.width) << c.what;
    EXPECT_EQ(g.window.height, c.window.height) << c.what;
    EXPECT_EQ(g.window.x, c.window.x) << c.what;
    EXPECT_EQ(g.window.y, c.window.y) << c.what;
    EXPECT_EQ(g.min_width, c.min_width) << c.what;
    EXPECT_EQ(g.min_height, c.min_height) << c.what;
  }
}

TEST(WindowGeometry, TheSystemFrameIsLeftRoom) {
  // A title bar of 30 pixels and borders of 8: the inner area gets the rest,
  // and starts below the title bar.
  const auto g = fenetre::initial_geometry(1280, 760, 1024, 640, 1.5, {0, 0, 1920, 1040}, {8, 30, 8, 8});
  EXPECT_EQ(g.window.width, 1904);
  EXPECT_EQ(g.window.height, 1002);
  EXPECT_EQ(g.window.x, 8);
  EXPECT_EQ(g.window.y, 30);
}

// The common laptop and desktop settings, each with the frame of a resizable
// window at its DPI (title bar and sizing borders, as the system reports them
// around the inner area) and a taskbar at the bottom: the whole window, title
// bar included, is on the screen; it keeps the minimum the work area allows.
TEST(WindowGeometry, TheOuterRectangleLiesWithinTheWorkAreaAtCommonSettings) {
  const struct {
    const char* what;
    float scale;
    PixelRect area;
    plateforme::WindowFrame frame;
  } cases[] = {
      {"1366x768 at 100 %", 1, {0, 0, 1366, 728}, {8, 31, 8, 8}},
      {"1536x864 at 125 %", 1.25, {0, 0, 1536, 814}, {10, 39, 10, 10}},
      {"1920x1080 at 100 %", 1, {0, 0, 1920, 1040}, {8, 31, 8, 8}},
      {"1920x1080 at 125 %", 1.25, {0, 0, 1920, 1030}, {10, 39, 10, 10}},
      {"1920x1080 at 150 %", 1.5, {0, 0, 1920, 1040}, {12, 46, 12, 12}},
      {"2560x1440 at 150 %", 1.5, {0, 0, 2560, 1380}, {12, 46, 12, 12}},
      {"2560x1440 at 175 %", 1.75, {0, 0, 2560, 1370}, {14, 54, 14, 14}},
      {"3840x2160 at 200 %", 2, {0, 0, 3840, 2080}, {16, 62, 16, 16}},
      // A window manager's frame on Linux: a title bar only, or thin borders.
      {"1366x768, title bar only", 1, {0, 27, 1366, 741}, {0, 37, 0, 0}},
      {"a second monitor at 1920,0 at 150 %", 1.5, {1920, 0, 1920, 1040}, {12, 46, 12, 12}},
  };
  for (const auto& c : cases) {
    const auto g = fenetre::initial_geometry(1280, 760, 1024, 640, c.scale, c.area, c.frame);
    const PixelRect outer = fenetre::outer_rectangle(g.window, c.frame);
    EXPECT_GE(outer.x, c.area.x) << c.what;
    EXPECT_GE(outer.y, c.area.y) << c.what << " : la barre de titre dépasse en haut";
    EXPECT_LE(outer.x + outer.width, c.area.x + c.area.width) << c.what;
    EXPECT_LE(outer.y + outer.height, c.area.y + c.area.height) << c.what << " : le bas passe sous la barre des tâches";
    // Centred: the margins on either side differ by a pixel at most.
    EXPECT_LE(std::abs((outer.x - c.area.x) - (c.area.x + c.area.width - outer.x - outer.width)), 1) << c.what;
    EXPECT_LE(std::abs((outer.y - c.area.y) - (c.area.y + c.area.height - outer.y - outer.height)), 1) << c.what;
    // The minimum: the logical one × scale, or all the room there is.
    const int room_width = c.area.width - c.frame.left - c.frame.right;
    const int room_height = c.area.height - c.frame.top - c.frame.bottom;
    EXPECT_EQ(g.min_width, std::min(static_cast<int>(std::lround(1024 * c.scale)), room_width)) << c.what;
    EXPECT_EQ(g.min_height, std::min(static_cast<int>(std::lround(640 * c.scale)), room_height)) << c.what;
    EXPECT_GE(g.window.width, g.min_width) << c.what;
    EXPECT_GE(g.window.height, g.min_height) << c.what;
    // As large as asked where it fits, else all the room.
    EXPECT_EQ(g.window.width, std::min(static_cast<int>(std::lround(1280 * c.scale)), room_width)) << c.what;
    EXPECT_EQ(g.window.height, std::min(static_cast<int>(std::lround(760 * c.scale)), room_height)) << c.what;
    // The minimum answered while a new DPI is applied is the same rule.
    const auto minimum = plateforme::minimum_outer_size(1024, 640, c.scale, c.frame, c.area.width, c.area.height);
    EXPECT_EQ(minimum.width, g.min_width + c.frame.left + c.frame.right) << c.what;
    EXPECT_EQ(minimum.height, g.min_height + c.frame.top + c.frame.bottom) << c.what;
  }
}

// Moving to a monitor of another scale: the minimum outer size the window
// answers while the system applies the new rectangle is the new scale's.
TEST(WindowGeometry, MinimumOuterSizeFollowsTheNewScale) {
  const struct {
    const char* what;
    float scale;
    plateforme::WindowFrame frame;
    int work_width, work_height;
    int width, height;
  } cases[] = {
      {"150 % to 100 % on 1920x1040", 1, {8, 31, 8, 8}, 1920, 1040, 1040, 679},
      {"100 % to 150 % on 2560x1380", 1.5, {12, 46, 12, 12}, 2560, 1380, 1560, 1018},
      {"to 200 % on a 1920x1040 monitor: what it holds", 2, {16, 62, 16, 16}, 1920, 1040, 1920, 1040},
      {"no frame known", 1.25, {}, 1920, 1040, 1280, 800},
      {"175 % rounds", 1.75, {14, 54, 14, 14}, 3840, 2080, 1820, 1188},
  };
  for (const auto& c : cases) {
    const auto minimum = plateforme::minimum_outer_size(1024, 640, c.scale, c.frame, c.work_width, c.work_height);
    EXPECT_EQ(minimum.width, c.width) << c.what;
    EXPECT_EQ(minimum.height, c.height) << c.what;
  }
}

TEST(WindowGeometry, ANewScaleKeepsTheLogicalSize) {
  const struct {
    const char* what;
    int width, height;
    float from, to;
    PixelRect area;
    int new_width, new_height;
  } cases[] = {
      {"100 to 150 %", 1280, 760, 1, 1.5, {0, 0, 2560, 1600}, 1920, 1140},
      {"150 to 100 %", 1920, 1140, 1.5, 1, {0, 0, 1920, 1080}, 1280, 760},
      {"a resized window", 1400, 800, 1, 1.25, {0, 0, 2560, 1600}, 1750, 1000},
      {"100 to 200 % on a small screen", 1280, 760, 1, 2, {0, 0, 1920, 1080}, 1920, 1080},
      {"never below the new minimum", 1024, 640, 1.5, 2, {0, 0, 3840, 2160}, 2048, 1280},
  };
  for (const auto& c : cases) {
    const auto g = fenetre::rescaled_geometry(c.width, c.height, c.from, c.to, 1024, 640, c.area);
    EXPECT_EQ(g.window.width, c.new_width) << c.what;
    EXPECT_EQ(g.window.height, c.new_height) << c.what;
  }
}

// Frames without a window: the pointer and the display go from pixels to
// points, and glyph quads land on whole pixels.
class FrameScale : public ::testing::Test {
 protected:
  void SetUp() override {
    context_ = ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
  }
  void TearDown() override { ImGui::DestroyContext(context_); }
  ImGuiContext* context_ = nullptr;
};

TEST_F(FrameScale, DisplayAndPointerInPoints) {
  ImGuiIO& io = ImGui::GetIO();
  io.MousePos = ImVec2(960, 570);
  fenetre::apply_scale_to_frame(1920, 1140, 1920, 1140, 1.5f);
  EXPECT_FLOAT_EQ(io.DisplaySize.x, 1280);
  EXPECT_FLOAT_EQ(io.DisplaySize.y, 760);
  EXPECT_FLOAT_EQ(io.DisplayFramebufferScale.x, 1.5f);
  EXPECT_FLOAT_EQ(io.DisplayFramebufferScale.y, 1.5f);
  EXPECT_FLOAT_EQ(io.MousePos.x, 640);
  EXPECT_FLOAT_EQ(io.MousePos.y, 380);
  // No pointer stays no pointer.
  io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
  fenetre::apply_scale_to_frame(1920, 1140, 1920, 1140, 1.5f);
  EXPECT_FALSE(ImGui::IsMousePosValid(&io.MousePos));
}

TEST_F(FrameScale, GlyphsOfTheToolkitLandOnWholePixels) {
  ImGuiIO& io = ImGui::GetIO();
  ImFontConfig config;
  config.SizePixels = 13 * 1.5f;
  config.OversampleH = config.OversampleV = 1;  // as the launcher bakes its fonts
  ImFont* font = io.Fonts->AddFontDefault(&config);
  unsigned char* pixels = nullptr;
  int w = 0, h = 0;
  io.Fonts->GetTexDataAsAlpha8(&pixels, &w, &h);
  io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(7)));
  font->Scale = 1 / 1.5f;
  io.DisplaySize = ImVec2(400, 300);
  io.DisplayFramebufferScale = ImVec2(1.5f, 1.5f);
  io.DeltaTime = 1.0f / 60;
  ImGui::NewFrame();
  // At point 11, 11 is 16.5 pixels: between two pixels.
  ImDrawList* draw = ImGui::GetForegroundDrawList();
  draw->AddText(ImVec2(11, 11), IM_COL32_WHITE, "Velmora 150 %");
  draw->AddRectFilled(ImVec2(11, 31), ImVec2(21, 41), IM_COL32_WHITE);
  ImGui::Render();
  ImDrawData& data = *ImGui::GetDrawData();
  auto off_pixel = [&] {
    int glyph_corners = 0, off = 0;
    for (int n = 0; n < data.CmdListsCount; ++n) {
      for (const ImDrawVert& v : data.CmdLists[n]->VtxBuffer) {
        if (v.uv.x == io.Fonts->TexUvWhitePixel.x && v.uv.y == io.Fonts->TexUvWhitePixel.y) continue;
        ++glyph_corners;
        const float px = v.pos.x * 1.5f - v.uv.x * static_cast<float>(w);
        const float py = v.pos.y * 1.5f - v.uv.y * static_cast<float>(h);
        if (std::abs(px - std::round(px)) > 0.01f || std::abs(py - std::round(py)) > 0.01f) {
          ++off;
        }
      }
    }
    EXPECT_GT(glyph_corners, 4 * 8);
    return off;
  };
  ASSERT_GT(off_pixel(), 0);  // as the toolkit draws them
  // The rectangle (white texel) is not moved.
  fenetre::snap_glyphs_to_pixels(data, *io.Fonts, 1.5f);
  EXPECT_EQ(off_pixel(), 0);
  bool rect_kept = false;
  for (int n = 0; n < data.CmdListsCount; ++n)
    for (const ImDrawVert& v : data.CmdLists[n]->VtxBuffer)
      if (v.pos.x == 11 && v.pos.y == 31) rect_kept = true;
  EXPECT_TRUE(rect_kept);
}

}  // namespace
