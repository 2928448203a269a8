// The status block's rules, as tables of cases, without a window.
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

// Each row sets the four state fields the status block reads, then checks the block's content in
// French and in English. Icon, title colour, bar and the failed flag must be the same in both
// languages; only the texts differ.
TEST(StatusBlockRules, EveryRowOfTheTable) {
  using status_block::Bar;
  using status_block::StatusIcon;
  // A row of the table. `installed`, `plan` and `notice` go into the matching AppState fields. A
  // nullopt line means the block shows no second line at all, as in the "nothing" row.
  struct Case {
    const char* what;
    UpdateStatus status;
    std::optional<maj::VersionNumber> installed;
    std::optional<maj::UpdatePlan> plan;
    std::optional<std::string> notice;
    StatusIcon icon;
    theme::Colour colour;
    const char* title_fr;
    const char* title_en;
    std::optional<std::string> line_fr;
    std::optional<std::string> line_en;
    // The kind of bar the block draws: none, moving when the amount of work is unknown, or
    // determinate with a fraction.
    Bar bar;
  } cases[] = {
      {"checking", status::Checking{}, {}, {}, {}, StatusIcon::spinner, c::text, "Vérification", "Checking",
       "Recherche de mises à jour…", "Checking for updates…", Bar::moving},
      {"up to date", status::Idle{}, v(1, 2, 0), plan_of(v(1, 2, 0)), {}, StatusIcon::check, c::online,
       "Le jeu est à jour", "The game is up to date", "Version 1.2.0 · dernière vérification il y a 2 h 05",
       "Version 1.2.0 · last checked 2 h 05 ago", Bar::none},
      {"installed, no plan", status::Idle{}, v(1, 2, 0), {}, {}, StatusIcon::check, c::online, "Le jeu est à jour",
       "The game is up to date", "Version 1.2.0 · dernière vérification il y a 2 h 05",
       "Version 1.2.0 · last checked 2 h 05 ago", Bar::none},
      {"update, size, required", status::Idle{}, v(1, 0, 0), plan_of(v(1, 1, 0), 1536 * mib, "1.1.0"), {},
       StatusIcon::download, c::gold_light, "Mise à jour disponible", "Update available",
       "Version 1.0.0 → 1.1.0 (1,5 Go) · obligatoire pour jouer", "Version 1.0.0 → 1.1.0 (1.5 GB) · required to play",
       Bar::none},
      {"update paused", status::Idle{}, v(1, 0, 0), plan_of(v(1, 1, 0)), "PAUSE", StatusIcon::download, c::gold_light,
       "Mise à jour disponible", "Update available", "Version 1.0.0 → 1.1.0 · PAUSE", "Version 1.0.0 → 1.1.0 · PAUSE",
       Bar::none},
      {"game available", status::Idle{}, {}, plan_of(v(1, 0, 0), 500 * mib), {}, StatusIcon::download, c::gold_light,
       "Jeu disponible", "Game available", "Version 1.0.0 · 500 Mo à télécharger · dossier à choisir à droite",
       "Version 1.0.0 · 500 MB to download · choose a folder on the right", Bar::none},
      {"game available, size unknown", status::Idle{}, {}, plan_of(v(1, 0, 0)), {}, StatusIcon::download,
       c::gold_light, "Jeu disponible", "Game available", "Version 1.0.0 · dossier à choisir à droite",
       "Version 1.0.0 · choose a folder on the right", Bar::none},
      {"nothing", status::Idle{}, {}, {}, {}, StatusIcon::warning, c::secondary, "Aucune version installée",
       "No version installed", std::nullopt, std::nullopt, Bar::none},
      {"nothing but a notice", status::Idle{}, {}, {}, "NOTE", StatusIcon::warning, c::secondary,
       "Aucune version installée", "No version installed", "NOTE", "NOTE", Bar::none},
      {"downloading", status::Progress{true, 1536 * mib, 250 * mib}, {}, plan_of(v(1, 0, 0)), {},
       StatusIcon::download, c::gold_light, "Téléchargement de la 1.0.0", "Downloading of 1.0.0", "250 / 1536 Mo",
       "250 / 1536 MB", Bar::determinate},
      {"downloading, unknown size", status::Progress{false, 0, 45 * mib}, {}, {}, {}, StatusIcon::download,
       c::gold_light, "Téléchargement", "Downloading", "45,0 Mo", "45.0 MB", Bar::moving},
      {"phase", status::Phase{"Installation"}, {}, {}, {}, StatusIcon::spinner, c::text, "Installation",
       "Installation", "Patientez, le launcher travaille.", "Please wait, the launcher is working.", Bar::moving},
      {"failed, installed", status::Failed{"Serveur injoignable", "Réessayez.", "d"}, v(1, 2, 0), {}, {},
       StatusIcon::warning, c::error_text, "Serveur injoignable", "Serveur injoignable",
       "Réessayez. Vous pouvez lancer la version installée (1.2.0).",
       "Réessayez. You can launch the installed version (1.2.0).", Bar::none},
      {"failed, nothing installed", status::Failed{"T", "E", "d"}, {}, {}, {}, StatusIcon::warning, c::error_text, "T",
       "T", "E", "E", Bar::none},
  };
  for (const auto& k : cases) {
    // A fresh state for each row, so no field set by one row carries over to the next.
    AppState state;
    state.update_status = k.status;
    state.installed_version = k.installed;
    state.update_plan = k.plan;
    state.notices.information = k.notice;
    // `status_content` takes no language argument. The InLanguage object held for each pass is
    // what makes the same call return the French texts first and then the English ones.
    for (Langue language : {Langue::fr, Langue::en}) {
      InLanguage in(language);
      // 7500 seconds since the last check is what gives "2 h 05" in the up-to-date rows: 7500 = 2
      // × 3600 + 5 × 60.
      auto content = status_block::status_content(state, 7500, 0);
      EXPECT_EQ(content.icon, k.icon) << k.what;
      EXPECT_EQ(content.title_colour, k.colour) << k.what;
      EXPECT_EQ(content.title, language == Langue::fr ? k.title_fr : k.title_en) << k.what;
      // Both sides are optionals, so a row expecting nullopt fails if the block produces any line,
      // even an empty one.
      EXPECT_EQ(content.line, language == Langue::fr ? k.line_fr : k.line_en) << k.what;
      EXPECT_EQ(content.bar, k.bar) << k.what;
      // `failed` must be true for a Failed status and false for every other status, whatever the
      // other fields hold.
      EXPECT_EQ(content.failed, std::holds_alternative<status::Failed>(k.status)) << k.what;
    }
  }
  // The determinate bar's fraction.
  AppState state;
  // 100 bytes done out of a known 400 gives 100 / 400 = 0.25.
  state.update_status = status::Progress{true, 400, 100};
  EXPECT_FLOAT_EQ(status_block::status_content(state, {}, 0).fraction, 0.25f);
  // A total of 0 is not a known size.
  state.update_status = status::Progress{true, 0, 100};
  // The bar falls back to moving even though the progress marks its total as known.
  EXPECT_EQ(status_block::status_content(state, {}, 0).bar, Bar::moving);
}

// `transfer_line` joins "done / total", the speed and the time left with " · ". Parts it cannot
// compute are left out: no total when the size is unknown, no speed at 1 byte/s or less, and no
// time left once done equals total.
TEST(StatusBlockRules, TransferLine) {
  // A row: the progress, a speed in bytes per second, and the expected line in each language.
  struct Case {
    status::Progress progress;
    double speed;
    const char* fr;
    const char* en;
  } cases[] = {
      {{true, 1536 * mib, 250 * mib}, 0, "250 / 1536 Mo", "250 / 1536 MB"},
      {{true, 1536 * mib, 250 * mib}, 1, "250 / 1536 Mo", "250 / 1536 MB"},  // not above 1 byte/s
      {{true, 100 * mib, static_cast<std::uint64_t>(45.3 * mib)}, 2.5 * mib,
       "45,3 / 100 Mo · 2,5 Mo/s · 22 s restantes", "45.3 / 100 MB · 2.5 MB/s · 22 s left"},
      {{true, 1536 * mib, 250 * mib}, 1 * mib, "250 / 1536 Mo · 1,0 Mo/s · 21 min 26 s restantes",
       "250 / 1536 MB · 1.0 MB/s · 21 min 26 s left"},
      {{false, 0, 45 * mib}, 1 * mib, "45,0 Mo · 1,0 Mo/s", "45.0 MB · 1.0 MB/s"},  // no time left when unknown
      {{true, 10 * mib, 10 * mib}, 1 * mib, "10,0 / 10,0 Mo · 1,0 Mo/s", "10.0 / 10.0 MB · 1.0 MB/s"},
      {{true, 0, 0}, 0, "0,0 Mo", "0.0 MB"},
  };
  // The third row works out as (100 − 45.3) MiB / 2.5 MiB/s = 21.88 s, shown as "22 s". The fourth
  // works out as (1536 − 250) / 1 = 1286 s = 21 min 26 s. Below 100 MiB a figure keeps one decimal
  // ("10,0 / 10,0"); at 100 and above it is a whole number ("250 / 1536").
  for (const auto& k : cases) {
    // The French expected line labels any failure, so a failing row can be found in the output.
    SCOPED_TRACE(k.fr);
    EXPECT_EQ(status_block::transfer_line(k.progress, k.speed, Langue::fr), k.fr);
    EXPECT_EQ(status_block::transfer_line(k.progress, k.speed, Langue::en), k.en);
  }
}

// `needed_height` takes four flags; these are the heights each combination must give.
TEST(StatusBlockRules, HeightGapAndDetailsLink) {
  EXPECT_EQ(status_block::needed_height(false, false, false, false), 30);
  EXPECT_EQ(status_block::needed_height(false, false, false, true), 50);
  EXPECT_EQ(status_block::needed_height(true, false, true, true), 84);
  EXPECT_EQ(status_block::needed_height(false, true, true, true), 89);
  // `top_gap` centres the block vertically. (112 − 50) / 2 = 31 and (112 − 89) / 2 = 11.5.
  EXPECT_EQ(status_block::top_gap(112, 50), 31);
  EXPECT_EQ(status_block::top_gap(112, 89), 11.5f);
  // (100.1 − 50) / 2 = 25.05, and 25.05 × 32 = 801.6 rounds to 802, so 802 / 32 = 25.0625.
  EXPECT_EQ(status_block::top_gap(100.1f, 50), 25.0625f);  // rounded to a 32nd of a point
  // A block taller than the space gets a gap of 0, never a negative one.
  EXPECT_EQ(status_block::top_gap(40, 50), 0);
  // The link text follows the details panel's open flag; it is checked here in French only.
  InLanguage in(Langue::fr);
  EXPECT_EQ(status_block::details_link_text(false), "Afficher les détails");
  EXPECT_EQ(status_block::details_link_text(true), "Masquer les détails");
}

TEST(StatusBlockRules, AccountNoticeOnlyWhileSignedIn) {
  InLanguage in(Langue::fr);
  AppState state;
  state.account.notice = "Connecté pour cette fois seulement : Windows n'a pas pu retenir la connexion.";
  // The notice is set but there is no session yet, so the block must return nothing.
  EXPECT_FALSE(status_block::account_notice(state)) << "the sign-in card shows it while signed out";
  state.account.session = session();
  // Once a session exists, the block returns the account's notice as it stands.
  EXPECT_EQ(status_block::account_notice(state), state.account.notice);
  state.account.notice.reset();
  EXPECT_FALSE(status_block::account_notice(state));
  // A fifth flag set adds 20 points: 89 becomes 109 and 84 becomes 104.
  EXPECT_EQ(status_block::needed_height(false, true, true, true, true), 109);
  EXPECT_LE(status_block::needed_height(false, true, true, true, true), 112) << "fits the footer";
  EXPECT_EQ(status_block::needed_height(true, false, true, true, true), 104);
  // `dismiss_text` reads the current language. The second InLanguage switches it to English while
  // the first is still alive.
  EXPECT_EQ(status_block::dismiss_text(), "Masquer");
  InLanguage english(Langue::en);
  EXPECT_EQ(status_block::dismiss_text(), "Dismiss");
}
