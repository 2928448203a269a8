// The frame's geometry and visibility rules, without a window.
#include <gtest/gtest.h>

#include "commun/trace_imgui.hpp"
#include "interface/cadre_regles.hpp"
#include "unit/interface-cadre/entree_launcher.hpp"

using namespace interface::frame_layout;
using interface::AppState;
namespace c = theme::colours;

using vmr_tests::expect_rect;
using vmr_tests::launcher_entry;

namespace {

// Builds a status carrying a default maintenance; its presence alone is enough to show the banner,
// while an empty ServerStatus hides it again.
maintenance::ServerStatus with_maintenance() {
  maintenance::ServerStatus status;
  status.maintenance = maintenance::Maintenance{};
  return status;
}

}  // namespace

// The column width switches from 300 to 340 at exactly 1100, so 1099.5 still gets 300. Heights
// below 620, including 619.9 and 0, count as compact.
TEST(FrameRules, ColumnWidthAndCompactThresholds) {
  struct Case {
    float width;
    float expected;
  } widths[] = {{1100, 340}, {1099, 300}, {1099.5f, 300}, {2000, 340}, {0, 300}};
  for (const auto& w : widths) EXPECT_EQ(right_column_width(w.width), w.expected) << w.width;

  struct Compact {
    float height;
    bool expected;
  } heights[] = {{619, true}, {620, false}, {619.9f, true}, {0, true}, {1000, false}};
  for (const auto& h : heights) EXPECT_EQ(is_compact(h.height), h.expected) << h.height;
}

// The 232 is the 72 header band plus the 112 footer band plus a 24 margin above and below the
// inner area, so 852 leaves exactly 620, the compact threshold.
TEST(FrameRules, BodyBetweenTheBandsWithoutBanners) {
  // Without banners the body is 232 lower than the window: compact below 852.
  struct Case {
    float width, height;
    float column;
    bool compact;
  } cases[] = {
      {1280, 760, 340, true}, {1024, 640, 300, true}, {1280, 852, 340, false}, {1280, 851, 340, true},
      {1156, 900, 340, false}, {1155, 900, 300, false},
  };
  for (const auto& k : cases) {
    const std::string what = std::to_string(k.width) + "x" + std::to_string(k.height);
    const BodyLayout body = layout_body(ImVec2(0, 0), ImVec2(k.width, k.height), header_height);
    EXPECT_FLOAT_EQ(body.inner.GetHeight(), k.height - 232) << what;
    EXPECT_FLOAT_EQ(body.inner.GetWidth(), k.width - 56) << what;
    // The column width comes from the inner width, not the window: 1156 minus the 56 of side
    // insets is 1100 and gives 340, while 1155 gives 1099 and so 300.
    EXPECT_EQ(body.column_width, k.column) << what;
    EXPECT_EQ(body.compact, k.compact) << what;
    expect_rect(body.fill, 0, 72, k.width, k.height - 112, what + " fill");
    expect_rect(body.right, k.width - 28 - k.column, 96, k.width - 28, k.height - 136, what + " right");
    // The left column stops 24 short of the right one, e.g. at 1280 wide: 1280 - 28 - 340 - 24 =
    // 888.
    expect_rect(body.left, 28, 96, k.width - 28 - k.column - 24, k.height - 136, what + " left");
  }
}

TEST(FrameRules, BannersOnlyMakeTheBodyLower) {
  const ImVec2 size(1280, 900);
  const BodyLayout plain = layout_body(ImVec2(0, 0), size, header_height);
  EXPECT_FALSE(plain.compact);
  // Two 52-high banners take 104 from the inner height, 900 - 232 - 104 = 564, below 620, so the
  // body turns compact while the width and thus the column stay the same.
  const BodyLayout banners = layout_body(ImVec2(0, 0), size, header_height + 52 + 52);
  EXPECT_FLOAT_EQ(banners.inner.GetHeight(), plain.inner.GetHeight() - 104);
  EXPECT_TRUE(banners.compact);  // 564 high
  EXPECT_EQ(banners.column_width, plain.column_width);

  // Banners taller than the room left: an empty body, never an inverted one.
  const BodyLayout squeezed = layout_body(ImVec2(0, 0), ImVec2(1024, 640), 700);
  EXPECT_GE(squeezed.fill.GetHeight(), 0);
  EXPECT_GE(squeezed.inner.GetHeight(), 0);
  EXPECT_GE(squeezed.left.GetWidth(), 0);
}

TEST(FrameRules, BandsFollowTheWindowOrigin) {
  const ImVec2 origin(10, 20), size(1024, 640);
  // The header is 72 high and the footer 112, both offset by the origin: the footer spans 660 -
  // 112 = 548 to 20 + 640 = 660.
  expect_rect(header_rect(origin, size), 10, 20, 1034, 92, "header");
  expect_rect(footer_rect(origin, size), 10, 548, 1034, 660, "footer");
  expect_rect(inset_x(header_rect(origin, size), header_inset), 38, 20, 1006, 92, "header content");
  // Passing 92, the header's bottom edge, puts the inner top at 92 + 24 = 116 and its bottom at
  // 660 - 136 = 524; the inner width 968 is below 1100, so the right column starts at 1006 - 300 =
  // 706.
  const BodyLayout body = layout_body(origin, size, 92);
  expect_rect(body.inner, 38, 116, 1006, 524, "inner");
  expect_rect(body.right, 706, 116, 1006, 524, "right");
}

// Either the notice text or an offered update is enough on its own to show the banner.
TEST(FrameRules, LauncherBannerShownForAnOfferOrItsText) {
  AppState state;
  EXPECT_FALSE(launcher_banner_shown(state));
  state.notices.launcher_banner = "Launcher mis à jour : 0.7.0";  // after a relaunch, nothing more offered
  EXPECT_TRUE(launcher_banner_shown(state));
  state.notices.launcher_banner.reset();
  state.launcher_update = launcher_entry("0.8.0");
  EXPECT_TRUE(launcher_banner_shown(state));
}

// With an offer of 0.8.0, a minimum of 0.7.0 or below leaves the update optional, while 0.7.1 and
// above makes it mandatory; no plan at all is never mandatory.
TEST(FrameRules, LauncherBannerColoursFollowTheMinimumVersion) {
  struct Case {
    std::optional<std::string> minimum;
    bool mandatory;
  } cases[] = {{std::nullopt, false}, {"0.7.0", false}, {"0.6.9", false}, {"0.7.1", true}, {"1.0.0", true}};
  for (const auto& k : cases) {
    AppState state;
    maj::UpdatePlan plan;
    plan.manifest.launcher = launcher_entry("0.8.0", k.minimum);
    state.update_plan = plan;
    state.launcher_update = plan.manifest.launcher;
    EXPECT_EQ(launcher_banner_mandatory(state), k.mandatory) << k.minimum.value_or("(none)");
  }
  AppState without_plan;
  EXPECT_FALSE(launcher_banner_mandatory(without_plan));

  // Pins the exact fill, border and text colours of each banner look, so a theme change shows up
  // here.
  EXPECT_EQ(launcher_banner_look(true).fill, theme::rgb(0xD4A640));
  EXPECT_EQ(launcher_banner_look(true).border, theme::rgb(0xEED38C));
  EXPECT_EQ(launcher_banner_look(false).fill, theme::rgb(0x16203A));
  EXPECT_EQ(launcher_banner_look(false).border, theme::rgb(0x8A6A24));
  EXPECT_EQ(maintenance_banner_look().fill, theme::rgb(0x3A1416));
  EXPECT_EQ(maintenance_banner_look().border, theme::rgb(0x8A3530));
  EXPECT_EQ(launcher_banner_text_colour(true), theme::rgb(0x1C1404));
  EXPECT_EQ(launcher_banner_text_colour(false), theme::rgb(0xEBE6DA));
}

// The banner tracks the last successful status, not the last check.
TEST(FrameRules, MaintenanceBannerFollowsTheLastGoodStatus) {
  AppState state;
  EXPECT_FALSE(maintenance_banner_shown(state));
  state.status.apply(with_maintenance());
  EXPECT_TRUE(maintenance_banner_shown(state));
  // A failed check keeps the last good status, and so the banner.
  state.status.apply(maintenance::StatusFailure{"requête : délai"});
  EXPECT_TRUE(maintenance_banner_shown(state));
  state.status.apply(maintenance::ServerStatus{});
  EXPECT_FALSE(maintenance_banner_shown(state));
}

TEST(FrameRules, BannerHeightAndMaintenanceRow) {
  // The banner is its row height plus 16, never under 20: 36 gives 52, while 0, 3 and 4 all give
  // 20.
  EXPECT_FLOAT_EQ(banner_height(0), 20);
  EXPECT_FLOAT_EQ(banner_height(3), 20);
  EXPECT_FLOAT_EQ(banner_height(4), 20);
  EXPECT_FLOAT_EQ(banner_height(36), 52);
  // A maintenance row is at least 36 high and otherwise takes its content height.
  EXPECT_FLOAT_EQ(maintenance_row_height(10), 36);
  EXPECT_FLOAT_EQ(maintenance_row_height(51), 51);

  // Icon, gap, title, gap, message; the end at the right end of the row.
  MaintenanceRowLayout row = layout_maintenance_row(968, 150, 160, true);
  EXPECT_FLOAT_EQ(row.title_x, 28);
  EXPECT_FLOAT_EQ(row.message_x, 186);
  EXPECT_FLOAT_EQ(row.end_x, 808);
  EXPECT_FLOAT_EQ(row.message_width, 614);
  // Without an end text the message runs to the row's end: 968 - 186 = 782.
  row = layout_maintenance_row(968, 150, 0, false);
  EXPECT_FLOAT_EQ(row.message_width, 782);
  // Too narrow: the message keeps a readable width and the end moves right of it.
  row = layout_maintenance_row(300, 150, 160, true);
  EXPECT_FLOAT_EQ(row.message_width, banner_message_min_width);
  EXPECT_GE(row.end_x, row.message_x + row.message_width);
}

// The sign-in card appears only when signed out, and compact mode drops the shortcuts only in that
// case; cards sit 10 apart when compact and 16 otherwise.
TEST(FrameRules, RightColumnCards) {
  using V = std::vector<Card>;
  struct Case {
    bool signed_in, compact;
    V expected;
  } cases[] = {
      {false, false, V{Card::sign_in, Card::game, Card::shortcuts}},
      {false, true, V{Card::sign_in, Card::game}},
      {true, false, V{Card::game, Card::shortcuts}},
      {true, true, V{Card::game, Card::shortcuts}},
  };
  for (const auto& k : cases)
    EXPECT_EQ(right_column_cards(k.signed_in, k.compact), k.expected) << k.signed_in << k.compact;
  EXPECT_EQ(card_spacing(true), 10);
  EXPECT_EQ(card_spacing(false), 16);
}

// The indicator appears only when the content exceeds the 500 visible by more than 1.
TEST(FrameRules, ScrollIndicatorGeometry) {
  const ImRect column(ImVec2(100, 50), ImVec2(400, 550));  // 500 visible
  EXPECT_FALSE(scroll_indicator(column, 400, 0));
  EXPECT_FALSE(scroll_indicator(column, 501, 0));  // taller by 1 only
  ASSERT_TRUE(scroll_indicator(column, 501.5f, 0));

  // The handle height is visible squared over content, 500 * 500 / 1000 = 250, with a floor of 24
  // for 100000. Its top moves over the track's free length in proportion to the scroll: 250 of 500
  // gives 50 + 125 = 175, 49750 of 99500 gives 50 + 238 = 288. Out-of-range scrolls clamp to
  // either end.
  struct Case {
    float content, scroll;
    float handle_top, handle_height;
  } cases[] = {
      {1000, 0, 50, 250},      {1000, 500, 300, 250},   {1000, 250, 175, 250},
      {1000, -10, 50, 250},    {1000, 9999, 300, 250},  {100000, 0, 50, 24},
      {100000, 99500, 526, 24}, {100000, 49750, 288, 24},
  };
  for (const auto& k : cases) {
    const auto indicator = scroll_indicator(column, k.content, k.scroll);
    EXPECT_TRUE(indicator) << k.content;
    if (!indicator) continue;
    const std::string what = std::to_string(k.content) + " at " + std::to_string(k.scroll);
    // The track is 4 wide, from 3 inside the column's right edge to 1 outside it.
    expect_rect(indicator->track, 397, 50, 401, 550, what + " track");
    expect_rect(indicator->handle, 397, k.handle_top, 401, k.handle_top + k.handle_height, what + " handle");
  }

  // A column lower than the minimum handle: the handle fills the track.
  const auto low = scroll_indicator(ImRect(ImVec2(0, 0), ImVec2(300, 10)), 100, 50);
  ASSERT_TRUE(low);
  EXPECT_FLOAT_EQ(low->handle.GetHeight(), 10);
  EXPECT_FLOAT_EQ(low->handle.Min.y, 0);
}

// Minutes before the start round up: 60 seconds give 1 min, 61 give 2 and 121 give 3. An end at
// 18:00 is shown at 20:00 through the 7200-second offset, and the day is added only when the
// current day differs from the end's.
TEST(FrameRules, MaintenanceTextsFollowTheClock) {
  const auto now = maintenance::MonotonicTime::clock::now();
  const std::int64_t end = maintenance::civil_to_unix({2030, 6, 1, 18, 0, 0});
  const std::int64_t same_day = maintenance::civil_to_unix({2030, 6, 1, 10, 0, 0});
  const std::int64_t day_before = maintenance::civil_to_unix({2030, 5, 31, 10, 0, 0});
  struct Case {
    commun::Langue language;
    bool in_progress;
    std::int64_t seconds;
    int received_seconds_ago;
    std::optional<std::int64_t> end;
    std::int64_t unix_now;
    std::string title;
    std::optional<std::string> end_text;
  } cases[] = {
      {commun::Langue::fr, false, 61, 0, std::nullopt, same_day, "Maintenance dans 2 min", std::nullopt},
      {commun::Langue::fr, false, 60, 0, std::nullopt, same_day, "Maintenance dans 1 min", std::nullopt},
      // The announced start is reached without a new status.
      {commun::Langue::fr, false, 61, 61, std::nullopt, same_day, "Maintenance en cours", std::nullopt},
      {commun::Langue::fr, false, 0, 0, end, same_day, "Maintenance en cours", "Fin prévue vers 20:00"},
      {commun::Langue::fr, true, 3000, 0, end, day_before, "Maintenance en cours", "Fin prévue le 01/06 vers 20:00"},
      {commun::Langue::en, false, 121, 0, end, same_day, "Maintenance in 3 min", "Expected to end around 20:00"},
      {commun::Langue::en, true, 0, 0, end, day_before, "Maintenance in progress",
       "Expected to end on 01/06 around 20:00"},
  };
  // The language is process-wide, so it is saved here and restored after the loop for the tests
  // that follow.
  const commun::Langue before = commun::current_language();
  for (const auto& k : cases) {
    commun::set_language(k.language);
    maintenance::Maintenance m;
    m.in_progress = k.in_progress;
    m.seconds_before_start = k.seconds;
    m.end = k.end;
    m.message = "Mise à jour des serveurs.";
    // Dating the status back makes the elapsed time count down the announced start: 61 seconds
    // received 61 seconds ago reads as in progress.
    m.received_at = now - std::chrono::seconds(k.received_seconds_ago);
    const MaintenanceTexts texts = maintenance_texts(m, now, k.unix_now, 7200);
    EXPECT_EQ(texts.title, k.title) << k.seconds << " / " << k.received_seconds_ago;
    EXPECT_EQ(texts.end, k.end_text) << k.title;
    EXPECT_EQ(texts.message, m.message);
  }
  commun::set_language(before);
}
