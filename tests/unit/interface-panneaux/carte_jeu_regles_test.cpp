// The game card's rules, as tables of cases, without a window.
#include <gtest/gtest.h>

#include "commun/dossier_temporaire.hpp"
#include "commun/utf8.hpp"
#include "interface/barre_action_regles.hpp"
#include "interface/bloc_statut_regles.hpp"
#include "interface/carte_jeu_regles.hpp"
#include "interface/formats.hpp"
#include "interface/launcher.hpp"
#include "maintenance/maintenance.hpp"
#include "regles_aides.hpp"

using namespace interface;
using commun::Langue;
namespace c = theme::colours;
using namespace rules_test;

// Each row sets which version is installed, whether a plan exists, the session, the compact layout
// and whether the last check failed. It then checks the card's rows in order, the updates value
// and colour, and whether the folder section shows. Texts are compared in English only.
TEST(GameCardRules, RowsAndFolderSection) {
  using game_card::RowKind;
  InLanguage in(Langue::en);
  // `rows` lists the row kinds in display order. `updates` and `updates_colour` are the updates
  // row's expected text and colour. `last_check_failed` defaults to false, so only the rows that
  // need it give it.
  struct Case {
    const char* what;
    UpdateStatus status;
    bool installed;
    bool plan;
    bool signed_in;
    bool compact;
    std::vector<RowKind> rows;
    const char* updates;
    theme::Colour updates_colour;
    bool folder_section;
    bool last_check_failed = false;
  } cases[] = {
      {"first start, checking", status::Checking{}, false, false, false, false,
       {RowKind::installed_version, RowKind::updates, RowKind::launcher, RowKind::language}, "Checking…", c::secondary,
       false},
      {"plan, not installed", status::Idle{}, false, true, false, false,
       {RowKind::installed_version, RowKind::updates, RowKind::launcher, RowKind::language}, "Online", c::online, true},
      {"compact and signed out", status::Idle{}, false, true, false, true,
       {RowKind::installed_version, RowKind::updates, RowKind::language}, "Online", c::online, true},
      {"compact and signed in", status::Idle{}, true, true, true, true,
       {RowKind::installed_version, RowKind::folder, RowKind::updates, RowKind::launcher, RowKind::language}, "Online",
       c::online, false},
      {"unreachable", status::Failed{}, true, false, true, false,
       {RowKind::installed_version, RowKind::folder, RowKind::updates, RowKind::launcher, RowKind::language},
       "Unreachable", c::error_text, false},
      {"installation failed after a good check", status::Failed{}, false, true, true, false,
       {RowKind::installed_version, RowKind::updates, RowKind::launcher, RowKind::language}, "Online", c::online,
       false, false},
      // The last check failed: not the earlier plan's green state.
      {"check failed with an earlier plan", status::Failed{}, true, true, true, false,
       {RowKind::installed_version, RowKind::folder, RowKind::updates, RowKind::launcher, RowKind::language},
       "Unreachable", c::error_text, false, true},
      {"check failed, a move came after", status::Idle{}, true, true, true, false,
       {RowKind::installed_version, RowKind::folder, RowKind::updates, RowKind::launcher, RowKind::language},
       "Unreachable", c::error_text, false, true},
      {"downloading without a plan", status::Progress{}, false, false, true, false,
       {RowKind::installed_version, RowKind::updates, RowKind::launcher, RowKind::language}, "\u2014", c::note, false},
  };
  for (const auto& k : cases) {
    AppState state;
    state.update_status = k.status;
    // Every row has a folder, so only the session and the version decide whether the folder row
    // appears. In the table it appears in every row where a version is installed.
    state.game_folder = "/jeux/velmora";
    // Any installed version and any plan are 1.0.0, so the installed-version row can only read
    // "1.0.0" or "None".
    if (k.installed) state.installed_version = v(1, 0, 0);
    if (k.plan) state.update_plan = plan_of(v(1, 0, 0));
    if (k.signed_in) state.account.session = session();
    // This flag, not the status alone, makes "Unreachable" win over a plan. A Failed status with a
    // plan still reads "Online" when the flag is false, and an Idle status reads "Unreachable"
    // when it is true.
    state.last_check_failed = k.last_check_failed;
    auto rows = game_card::game_card_rows(state, k.compact);
    std::vector<RowKind> kinds;
    // Only the kinds are compared first, so a missing or extra row shows up as a difference of
    // sequence.
    for (const auto& row : rows) kinds.push_back(row.kind);
    EXPECT_EQ(kinds, k.rows) << k.what;
    for (const auto& row : rows) {
      if (row.kind == RowKind::updates) {
        EXPECT_EQ(row.value, k.updates) << k.what;
        EXPECT_EQ(row.colour, k.updates_colour) << k.what;
        // The dot appears exactly when the updates row uses the online colour, as in every
        // "Online" row.
        EXPECT_EQ(row.dot, k.updates_colour == c::online) << k.what;
      }
      if (row.kind == RowKind::installed_version) {
        EXPECT_EQ(row.value, k.installed ? "1.0.0" : "None") << k.what;
        EXPECT_EQ(row.colour, k.installed ? c::text : c::note) << k.what;
      }
      if (row.kind == RowKind::folder) {
        // The folder row's hover text is the full path, whatever the row displays.
        EXPECT_EQ(row.hover, "/jeux/velmora") << k.what;
      }
      if (row.kind == RowKind::launcher) {
        // The launcher row shows "0.7.0" in every row of the table.
        EXPECT_EQ(row.value, "0.7.0");
      }
    }
    // In this table the section shows only where a plan exists, nothing is installed, the status
    // is Idle and no one is signed in.
    EXPECT_EQ(game_card::folder_section_shown(state), k.folder_section) << k.what;
  }
  // The compact layout's rows are 24 points high; the full layout's are 28.
  EXPECT_EQ(game_card::row_height(true), 24);
  EXPECT_EQ(game_card::row_height(false), 28);
}

// Every character, including the "…", is given a width of 10, so the widths count characters.
TEST(GameCardRules, LongFolderKeepsItsEnd) {
  const theme::Advance ten = [](char32_t) { return 10.0f; };
  // 5 characters × 10 = 50 fits the limit, so the text comes back unchanged.
  EXPECT_EQ(game_card::shorten_start("/jeux", ten, 50), "/jeux");
  // "…Velmora" is 8 characters × 10 = 80: the ellipsis plus the longest end that still fits.
  EXPECT_EQ(game_card::shorten_start("/home/joueur/jeux/Velmora", ten, 80), "\u2026Velmora");
  // Widths are counted per decoded character, not per byte, so "é" and "à" count as one character
  // each.
  EXPECT_EQ(game_card::shorten_start("/é/à/Velmora", ten, 60), "\u2026lmora");
  // The cut falls just before "/àb" and never inside the two bytes of "à".
  EXPECT_EQ(game_card::shorten_start("/é/àb", ten, 40), "\u2026/àb");
  // Even the ellipsis alone (10) is wider than 5, yet it is still returned rather than an empty
  // string.
  EXPECT_EQ(game_card::shorten_start("abc", ten, 5), "\u2026");
}
