// The frame on a real GUI context without a backend: the theme set up with a
// made-up texture upload, frames run with NewFrame/Render, panels replaced by
// hooks that record where they were asked to draw.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "commun/fenetre_factice.hpp"
#include "commun/gui_sans_fenetre.hpp"
#include "commun/trace_imgui.hpp"
#include "interface/cadre.hpp"
#include "theme/theme.hpp"
#include "unit/interface-cadre/entree_launcher.hpp"

using namespace interface;
using namespace interface::frame_layout;
namespace c = theme::colours;

using vmr_tests::expect_rect;
using vmr_tests::launcher_entry;
using vmr_tests::vertices_in;

namespace {

using vmr_tests::FakeContext;

class Gui {
 public:
  Gui()
      : gui_(ImVec2(1280, 760), [this](ImGuiIO&) {
          auto upload = [this](std::span<const unsigned char> rgba, int w, int h, theme::Filtering) -> ImTextureID {
            return reinterpret_cast<ImTextureID>(shell.upload_texture(rgba, w, h, fenetre::Filtering::linear));
          };
          fonts_built = theme::setup({upload, &shell.data_store(), {}, std::nullopt}).fonts_built;
        }) {}

  std::optional<Intent> frame(AppState& state, const FrameHooks& hooks, ImVec2 size) {
    gui_.make_current();
    ImGui::GetIO().DisplaySize = size;
    ImGui::NewFrame();
    auto action = draw_frame(shell, state, hooks);
    ImGui::Render();
    return action;
  }
  std::optional<Intent> frame(AppState& state, ImVec2 size) {
    gui_.make_current();
    ImGui::GetIO().DisplaySize = size;
    ImGui::NewFrame();
    auto action = draw_frame(shell, state);
    ImGui::Render();
    return action;
  }

  FakeContext shell;
  bool fonts_built = false;

 private:
  vmr_tests::HeadlessGui gui_;  // last: its set-up uses the two above
};

// Where each hook was asked to draw during the last frame.
struct Record {
  std::optional<ImRect> header, footer, news;
  std::optional<ImVec2> banner_cursor;
  float banner_width = 0;
  std::vector<Card> cards;
  std::vector<bool> compact;
  std::vector<ImRect> card_content;  // available area when each card's content starts
  float game_card_height = 0;        // extra height the game card's content takes
  std::optional<Intent> header_intent, footer_action, card_action;

  void clear() {
    header.reset();
    footer.reset();
    news.reset();
    banner_cursor.reset();
    cards.clear();
    compact.clear();
    card_content.clear();
  }

  FrameHooks hooks() {
    FrameHooks h;
    h.header = [this](fenetre::Context&, AppState&, const ImRect& area) {
      header = area;
      return header_intent;
    };
    h.action_bar = [this](fenetre::Context&, AppState&, const ImRect& area) {
      footer = area;
      return footer_action;
    };
    h.launcher_banner = [this](fenetre::Context&, AppState&) {
      banner_cursor = ImGui::GetCursorScreenPos();
      banner_width = ImGui::GetContentRegionAvail().x;
      ImGui::Dummy(ImVec2(10, 36));
      return std::optional<Intent>();
    };
    h.news = [this](fenetre::Context&, AppState&, const ImRect& area) {
      news = area;
      return std::optional<Intent>();
    };
    auto card = [this](Card which, bool is_compact) {
      cards.push_back(which);
      compact.push_back(is_compact);
      const ImVec2 at = ImGui::GetCursorScreenPos();
      const ImVec2 avail = ImGui::GetContentRegionAvail();
      card_content.emplace_back(at, ImVec2(at.x + avail.x, at.y));
    };
    h.sign_in_card = [card](fenetre::Context&, AppState&, bool k) {
      card(Card::sign_in, k);
      return std::optional<Intent>();
    };
    h.game_card = [this, card](fenetre::Context&, AppState&, bool k) {
      card(Card::game, k);
      if (game_card_height > 0) ImGui::Dummy(ImVec2(10, game_card_height));
      return card_action;
    };
    h.shortcuts_card = [card](fenetre::Context&, AppState&, bool k) {
      card(Card::shortcuts, k);
      return std::optional<Intent>();
    };
    return h;
  }
};

// The top and bottom of the vertices of a colour within a horizontal band.
std::pair<float, float> vertical_extent(theme::Colour colour, float x0, float x1) {
  float top = 1e9f, bottom = -1e9f;
  ImDrawData* data = ImGui::GetDrawData();
  for (int i = 0; i < data->CmdListsCount; ++i)
    for (const ImDrawVert& v : data->CmdLists[i]->VtxBuffer)
      if (v.col == colour.u32() && v.pos.x >= x0 - 0.01f && v.pos.x <= x1 + 0.01f) {
        top = std::min(top, v.pos.y);
        bottom = std::max(bottom, v.pos.y);
      }
  return {top, bottom};
}

bool window_named(std::string_view suffix) {
  ImGuiContext& g = *ImGui::GetCurrentContext();
  for (ImGuiWindow* window : g.Windows) {
    std::string_view name = window->Name;
    if (name.find(suffix) != std::string_view::npos && window->Active) return true;
  }
  return false;
}

maintenance::ServerStatus maintenance_status(bool in_progress, std::int64_t seconds, std::optional<std::string> message,
                                             std::optional<std::int64_t> end) {
  maintenance::ServerStatus status;
  maintenance::Maintenance m;
  m.in_progress = in_progress;
  m.seconds_before_start = seconds;
  m.message = std::move(message);
  m.end = end;
  m.received_at = maintenance::MonotonicTime::clock::now();
  status.maintenance = m;
  return status;
}

class FrameTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { gui_ = new Gui(); }
  static void TearDownTestSuite() {
    delete gui_;
    gui_ = nullptr;
  }
  // Two frames: the toolkit sizes its windows from what the previous one drew.
  std::optional<Intent> frames(AppState& state, ImVec2 size) {
    record.clear();
    gui_->frame(state, record.hooks(), size);
    record.clear();
    return gui_->frame(state, record.hooks(), size);
  }
  static Gui* gui_;
  Record record;
};
Gui* FrameTest::gui_ = nullptr;

}  // namespace

TEST_F(FrameTest, BandsColumnsAndCardsAtBothSizes) {
  ASSERT_TRUE(gui_->fonts_built);
  struct Case {
    ImVec2 size;
    bool signed_in;
    std::vector<Card> cards;
    bool compact;
  } cases[] = {
      {ImVec2(1280, 760), false, {Card::sign_in, Card::game}, true},
      {ImVec2(1024, 640), true, {Card::game, Card::shortcuts}, true},
      {ImVec2(1280, 900), false, {Card::sign_in, Card::game, Card::shortcuts}, false},
  };
  for (const auto& k : cases) {
    const std::string what = std::to_string(k.size.x) + "x" + std::to_string(k.size.y);
    AppState state;
    if (k.signed_in) state.account.session = compte::Session{"Aelis", "jeton", "2099-01-01T00:00:00Z"};
    frames(state, k.size);
    const float w = k.size.x, h = k.size.y;
    const float column = w - 56 >= 1100 ? 340 : 300;
    ASSERT_TRUE(record.header && record.footer && record.news) << what;
    expect_rect(*record.header, 28, 0, w - 28, 72, what + " header");
    expect_rect(*record.footer, 28, h - 112, w - 28, h, what + " footer");
    expect_rect(*record.news, 28, 96, w - 28 - column - 24, h - 136, what + " news");
    EXPECT_EQ(record.cards, k.cards) << what;
    for (bool compact : record.compact) EXPECT_EQ(compact, k.compact) << what;
    EXPECT_FALSE(record.banner_cursor) << what;

    // Cards fill the column, spaced 10 (compact) or 16 apart; their content
    // starts inside the card margins.
    const ImVec2 margins = theme::card_margins(k.compact);
    float expected_top = 96;
    for (std::size_t i = 0; i < record.card_content.size(); ++i) {
      const ImRect& content = record.card_content[i];
      EXPECT_FLOAT_EQ(content.Min.x, w - 28 - column + margins.x) << what << " card " << i;
      EXPECT_FLOAT_EQ(content.Max.x, w - 28 - margins.x) << what << " card " << i;
      EXPECT_FLOAT_EQ(content.Min.y, expected_top + margins.y) << what << " card " << i;
      expected_top += 2 * margins.y + card_spacing(k.compact);  // empty cards
    }
    EXPECT_TRUE(window_named("/entete")) << what;
    EXPECT_TRUE(window_named("/pied")) << what;
    EXPECT_TRUE(window_named("/nouveautes")) << what;
    EXPECT_TRUE(window_named("/colonne")) << what;
  }
}

TEST_F(FrameTest, BannersStackAboveTheBody) {
  AppState state;
  state.notices.launcher_banner = "Launcher mis à jour : 0.7.0";
  state.status.apply(maintenance_status(false, 600, "Mise à jour des serveurs.", std::nullopt));
  frames(state, ImVec2(1280, 760));
  ASSERT_TRUE(record.banner_cursor);
  // The launcher banner right under the header, content inside its margins.
  EXPECT_FLOAT_EQ(record.banner_cursor->x, 28);
  EXPECT_FLOAT_EQ(record.banner_cursor->y, 72 + 8);
  EXPECT_FLOAT_EQ(record.banner_width, 1280 - 56);
  // Two banners of one 36-high row each: 52 + 52 above the body.
  ASSERT_TRUE(record.news);
  EXPECT_FLOAT_EQ(record.news->Min.y, 72 + 52 + 52 + 24);
  EXPECT_FLOAT_EQ(record.news->Max.y, 760 - 136);
  // The maintenance fill is painted (#3A1416) across the window.
  EXPECT_GT(vertices_in(c::danger_fill, 0, 1280), 0);
  EXPECT_GT(vertices_in(c::raised, 0, 1280), 0);

  // Only the maintenance banner: straight under the header.
  state.notices.launcher_banner.reset();
  frames(state, ImVec2(1280, 760));
  EXPECT_FALSE(record.banner_cursor);
  ASSERT_TRUE(record.news);
  EXPECT_FLOAT_EQ(record.news->Min.y, 72 + 52 + 24);
  const auto [top, bottom] = vertical_extent(c::danger_fill, 0, 1280);
  EXPECT_FLOAT_EQ(top, 72);
  EXPECT_FLOAT_EQ(bottom, 72 + 52);
}

TEST_F(FrameTest, LongMaintenanceMessageMakesTheBannerTaller) {
  std::string message;
  while (message.size() < 290) message += "Les serveurs sont mis à jour. ";
  AppState state;
  state.status.apply(maintenance_status(true, 0, message, 4102444800));
  frames(state, ImVec2(1024, 640));
  ASSERT_TRUE(record.news);
  const float banner = record.news->Min.y - 24 - 72;
  EXPECT_GT(banner, 52);  // the message wraps over several lines
  const auto [top, bottom] = vertical_extent(c::danger_fill, 0, 1024);
  EXPECT_FLOAT_EQ(bottom - top, banner);
  // The body keeps the rest: compact, with its margins.
  EXPECT_FLOAT_EQ(record.news->Max.y, 640 - 136);
  for (bool compact : record.compact) EXPECT_TRUE(compact);
}

TEST_F(FrameTest, LauncherBannerColoursInTheFrame) {
  AppState state;
  maj::UpdatePlan plan;
  plan.manifest.launcher = launcher_entry("0.9.0", "0.9.0");
  state.update_plan = plan;
  state.launcher_update = plan.manifest.launcher;
  frames(state, ImVec2(1280, 760));
  EXPECT_GT(vertices_in(c::gold, 0, 1280), 0);  // mandatory: gold fill
  const auto [top, bottom] = vertical_extent(c::gold, 0, 1280);
  EXPECT_FLOAT_EQ(top, 72);
  EXPECT_FLOAT_EQ(bottom, 72 + 52);

  state.update_plan->manifest.launcher->versionMinimale.reset();
  frames(state, ImVec2(1280, 760));
  EXPECT_EQ(vertices_in(c::gold, 0, 1280), 0);
  const auto [top2, bottom2] = vertical_extent(c::raised, 0, 1280);
  EXPECT_FLOAT_EQ(top2, 72);
  EXPECT_FLOAT_EQ(bottom2, 72 + 52);
}

// Every panel's intent comes back through the frame, the first one raised
// in drawing order (header, footer, then the cards) when several are.
TEST_F(FrameTest, RaisedIntentComesBack) {
  using I = std::optional<Intent>;
  struct Case {
    const char* name;
    I header, footer, card, expected;
  };
  const Case cases[] = {
      {"none", {}, {}, {}, {}},
      {"header", intent::SignOut{}, {}, {}, intent::SignOut{}},
      {"footer", {}, intent::InstallOrUpdate{}, {}, intent::InstallOrUpdate{}},
      {"card", {}, {}, intent::SetLanguage{commun::Langue::en}, intent::SetLanguage{commun::Langue::en}},
      {"footer before card", {}, intent::Play{}, intent::CheckForUpdates{}, intent::Play{}},
      {"header before footer", intent::OpenSitePage{"/compte"}, intent::Pause{}, {}, intent::OpenSitePage{"/compte"}},
  };
  for (const Case& k : cases) {
    AppState state;
    record.header_intent = k.header;
    record.footer_action = k.footer;
    record.card_action = k.card;
    EXPECT_EQ(frames(state, ImVec2(1280, 760)), k.expected) << k.name;
  }
}

TEST_F(FrameTest, RightColumnPaintsItsOwnScrollIndicator) {
  AppState state;
  const ImVec2 size(1280, 760);
  const float right = 1280 - 28;
  // Short content: no indicator.
  frames(state, size);
  EXPECT_EQ(vertices_in(c::handle, right - 3, right + 1), 0);

  // Content taller than the column: track and handle at its right edge.
  record.game_card_height = 2000;
  frames(state, size);
  EXPECT_GT(vertices_in(c::handle, right - 3, right + 1), 0);
  auto [top, bottom] = vertical_extent(c::handle, right - 3, right + 1);
  // Anti-aliased fills keep their opaque vertices half a point inside the shape.
  EXPECT_NEAR(top - 0.5f, 96, 0.01f);  // not scrolled: the handle at the top
  const float visible = 760 - 232;
  const float content = 24 + 10 + (12 + 2000 + 12);  // empty sign-in card, gap, game card (compact margins)
  EXPECT_NEAR(bottom - top + 1, std::max(24.0f, visible * visible / content), 0.01f);

  // Scrolled to the end (the wheel's way, through the toolkit): the handle
  // reaches the bottom of the column.
  FrameHooks hooks = record.hooks();
  FrameHooks scrolling = hooks;
  scrolling.game_card = [&hooks](fenetre::Context& context, AppState& s, bool compact) {
    auto raised = hooks.game_card(context, s, compact);
    ImGui::SetScrollY(100000.0f);
    return raised;
  };
  gui_->frame(state, scrolling, size);
  gui_->frame(state, hooks, size);
  std::tie(top, bottom) = vertical_extent(c::handle, right - 3, right + 1);
  EXPECT_NEAR(bottom + 0.5f, 760 - 136, 0.01f);
}

TEST_F(FrameTest, LauncherPanelsDrawWithAndWithoutBanners) {
  for (ImVec2 size : {ImVec2(1280, 760), ImVec2(1024, 640)}) {
    AppState state;
    EXPECT_FALSE(gui_->frame(state, size));
    state.notices.launcher_banner = "Le launcher n'a pas pu se mettre à jour.";
    state.launcher_update = launcher_entry("0.8.0");
    state.status.apply(maintenance_status(false, 61, "Redémarrage des serveurs.", 4102444800));
    EXPECT_FALSE(gui_->frame(state, size));
    EXPECT_GT(vertices_in(c::danger_fill, 0, size.x), 0);
    EXPECT_GT(vertices_in(c::error_text, 28, size.x), 0);  // icon and title
    state.status.apply(maintenance_status(true, 0, std::nullopt, std::nullopt));
    EXPECT_FALSE(gui_->frame(state, size));
  }
}
