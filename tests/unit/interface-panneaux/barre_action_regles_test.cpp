// The action bar's rules, as tables of cases, without a window.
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

// Each row holds several conditions at once to show which reason wins: not installed over a
// running task, a running task over a required launcher update.
TEST(ActionBarRules, PlayReasonsInTheirOrder) {
  using action_bar::PlayReason;
  struct Case {
    const char* what;
    bool installed;
    bool task;
    std::optional<std::string> launcher_minimum;
    std::optional<std::string> game_minimum;
    bool signed_in;
    PlayReason why;
    const char* fr;
    const char* en;
  } cases[] = {
      {"nothing", false, false, {}, {}, false, PlayReason::not_installed, "Installez d'abord le jeu",
       "Install the game first"},
      {"not installed, busy, signed in", false, true, "9.0.0", "2.0.0", true, PlayReason::not_installed,
       "Installez d'abord le jeu", "Install the game first"},
      {"installed, busy", true, true, "9.0.0", "2.0.0", false, PlayReason::task_running,
       "Patientez : opération en cours", "Please wait: operation in progress"},
      {"launcher required", true, false, "9.0.0", "2.0.0", false, PlayReason::launcher_update_required,
       "Mise à jour du launcher obligatoire", "Launcher update required"},
      {"launcher minimum met", true, false, "0.7.0", {}, false, PlayReason::no_session, "Connectez-vous d'abord",
       "Sign in first"},
      {"update required", true, false, {}, "1.1.0", true, PlayReason::update_required, "Mise à jour obligatoire",
       "Update required"},
      {"signed out", true, false, {}, {}, false, PlayReason::no_session, "Connectez-vous d'abord", "Sign in first"},
      {"ready", true, false, {}, "1.0.0", true, PlayReason::none, "", ""},
  };
  for (const auto& k : cases) {
    AppState state;
    // Installed rows are at 1.0.0 while every plan offers 1.1.0.
    if (k.installed) state.installed_version = v(1, 0, 0);
    if (k.task) run_a_task(state);
    // The game minimum decides if the update is required: "1.1.0" above the installed 1.0.0 gives
    // update_required, "1.0.0" in the "ready" row does not.
    auto plan = plan_of(v(1, 1, 0), {}, k.game_minimum);
    // The launcher entry exists only when a row gives a minimum; at 0.7.0 the launcher rule does
    // not apply and the next reason, no session, shows.
    if (k.launcher_minimum) {
      plan.manifest.launcher = maj::InfoLauncher{};
      plan.manifest.launcher->version = "9.0.0";
      plan.manifest.launcher->versionMinimale = k.launcher_minimum;
    }
    state.update_plan = plan;
    if (k.signed_in) state.account.session = session();
    // Each language is set in its own scope by InLanguage, and the reason, label and font are
    // checked in both.
    for (Langue language : {Langue::fr, Langue::en}) {
      InLanguage in(language);
      auto face = action_bar::play_face(state, maintenance::MonotonicTime::clock::now(), 0, 0);
      EXPECT_EQ(face.why, k.why) << k.what;
      // Play is enabled exactly when no reason is given.
      EXPECT_EQ(face.enabled, k.why == PlayReason::none) << k.what;
      EXPECT_EQ(face.reason, language == Langue::fr ? k.fr : k.en) << k.what;
      EXPECT_EQ(face.label, language == Langue::fr ? "Jouer" : "Play");
      EXPECT_EQ(face.font_size, 46);
    }
  }
  // A failed check does not block Play: no plan, installed and signed in.
  AppState state;
  state.installed_version = v(1, 0, 0);
  state.account.session = session();
  state.update_status = status::Failed{"Serveur injoignable", "x", "y"};
  EXPECT_TRUE(action_bar::play_face(state, maintenance::MonotonicTime::clock::now(), 0, 0).enabled);
}

TEST(ActionBarRules, MaintenanceReplacesTheWholeFace) {
  InLanguage in(Langue::en);
  AppState state;
  state.installed_version = v(1, 0, 0);
  state.account.session = session();
  maintenance::ServerStatus status;
  maintenance::Maintenance m;
  m.in_progress = true;
  m.received_at = maintenance::MonotonicTime::clock::now();
  status.maintenance = m;
  // The server status reaches the face only through state.status.apply, so each change to m is
  // applied again below.
  state.status.apply(status);
  const auto now = maintenance::MonotonicTime::clock::now();
  // An in-progress maintenance replaces the label, font size and reason, even though the game is
  // installed and signed in.
  auto face = action_bar::play_face(state, now, 0, 0);
  EXPECT_TRUE(face.maintenance);
  EXPECT_FALSE(face.enabled);
  EXPECT_EQ(face.label, "Maintenance in progress");
  EXPECT_EQ(face.font_size, 30);
  EXPECT_EQ(face.reason, "The game will be back soon");

  // With an expected end: the end's own text.
  m.end = 1700000000 + 3600;
  status.maintenance = m;
  state.status.apply(status);
  face = action_bar::play_face(state, now, 1700000000, 0);
  // The reason is whatever end_time_text gives for the same end, now and last argument, passed
  // through commun::pick.
  EXPECT_EQ(face.reason, commun::pick(maintenance::end_time_text(1700000000 + 3600, 1700000000, 0)));
  EXPECT_FALSE(face.reason.empty());

  // Announced, not started: the ordinary face.
  m.in_progress = false;
  // An announced maintenance 600 seconds away leaves the ordinary, enabled face.
  m.seconds_before_start = 600;
  status.maintenance = m;
  state.status.apply(status);
  face = action_bar::play_face(state, now, 0, 0);
  EXPECT_FALSE(face.maintenance);
  EXPECT_TRUE(face.enabled);
}

// Rows cover every secondary button: Retry after a failure, Pause while downloading, Install,
// Update or Resume otherwise, and none when nothing is to do.
TEST(ActionBarRules, SecondaryButtonFromTheWholeTable) {
  using theme::ButtonStyle;
  // The kind decides which intent the button must carry; none means no button at all.
  enum Kind { none, retry, pause, install };
  struct Case {
    const char* what;
    UpdateStatus status;
    bool installed;
    std::optional<maj::UpdatePlan> plan;
    bool notice;
    bool task;
    bool paused;
    Kind kind;
    const char* fr;
    const char* en;
    ButtonStyle style;
    // Fonts are 20 and 44 for Retry and Pause, 24 and 52 for Install, Update and Resume; the zeros
    // of rows without a button are never checked.
    float font, height;
    bool enabled;
    // The paused download: none, in the folder the installation would use, or
    // in another one. The information notice alone no longer says Resume.
    enum { no_pause, paused_here, paused_elsewhere } download = no_pause;
    // When set, occupy marks the launcher's own update as running, which must disable Retry.
    bool self_update = false;
  } cases[] = {
      {"failed", status::Failed{}, true, {}, false, false, false, retry, "Réessayer", "Retry", ButtonStyle::secondary, 20,
       44, true},
      {"downloading", status::Progress{true, 10, 1}, false, plan_of(v(1, 0, 0)), false, true, false, pause, "Pause",
       "Pause", ButtonStyle::secondary, 20, 44, true},
      {"pause asked", status::Progress{true, 10, 1}, false, plan_of(v(1, 0, 0)), false, true, true, pause, "Pause",
       "Pause", ButtonStyle::secondary, 20, 44, false},
      {"not installed", status::Idle{}, false, plan_of(v(1, 0, 0)), false, false, false, install, "Installer",
       "Install", ButtonStyle::primary, 24, 52, true},
      {"first download paused", status::Idle{}, false, plan_of(v(1, 0, 0)), true, false, false, install, "Reprendre",
       "Resume", ButtonStyle::primary, 24, 52, true, Case::paused_here},
      {"first download paused, another folder chosen", status::Idle{}, false, plan_of(v(1, 0, 0)), true, false, false,
       install, "Installer", "Install", ButtonStyle::primary, 24, 52, true, Case::paused_elsewhere},
      {"update", status::Idle{}, true, plan_of(v(1, 1, 0)), false, false, false, install, "Mettre à jour", "Update",
       ButtonStyle::secondary, 24, 52, true},
      {"update required", status::Idle{}, true, plan_of(v(1, 1, 0), {}, "1.1.0"), false, false, false, install,
       "Mettre à jour", "Update", ButtonStyle::primary, 24, 52, true},
      {"update paused", status::Idle{}, true, plan_of(v(1, 1, 0)), true, false, false, install, "Reprendre", "Resume",
       ButtonStyle::secondary, 24, 52, true, Case::paused_here},
      {"update after a move or an adopted installation", status::Idle{}, true, plan_of(v(1, 1, 0)), true, false, false,
       install, "Mettre à jour", "Update", ButtonStyle::secondary, 24, 52, true},
      {"paused, then moved", status::Idle{}, true, plan_of(v(1, 1, 0)), true, false, false, install, "Mettre à jour",
       "Update", ButtonStyle::secondary, 24, 52, true, Case::paused_elsewhere},
      {"failed while a task runs", status::Failed{}, true, {}, false, true, false, retry, "Réessayer", "Retry",
       ButtonStyle::secondary, 20, 44, false},
      {"failed while the launcher updates itself", status::Failed{}, true, plan_of(v(1, 1, 0)), false, false, false,
       retry, "Réessayer", "Retry", ButtonStyle::secondary, 20, 44, false, Case::no_pause, true},
      {"update while busy", status::Idle{}, true, plan_of(v(1, 1, 0)), false, true, false, install, "Mettre à jour",
       "Update", ButtonStyle::secondary, 24, 52, false},
      {"up to date", status::Idle{}, true, plan_of(v(1, 0, 0)), false, false, false, none, "", "", ButtonStyle::secondary, 0, 0, false},
      {"no plan", status::Idle{}, true, {}, false, false, false, none, "", "", ButtonStyle::secondary, 0, 0, false},
      {"checking", status::Checking{}, true, plan_of(v(1, 1, 0)), false, true, false, none, "", "", ButtonStyle::secondary, 0, 0, false},
      {"phase", status::Phase{"Installation"}, false, plan_of(v(1, 1, 0)), false, true, false, none, "", "", ButtonStyle::secondary, 0, 0, false},
  };
  for (const auto& k : cases) {
    AppState state;
    state.update_status = k.status;
    if (k.installed) state.installed_version = v(1, 0, 0);
    state.update_plan = k.plan;
    // The notice text alone does not give Resume: the "update after a move" row has it without a
    // paused download and expects Update.
    if (k.notice) state.notices.information = "en pause";
    // Folder and display text match the paused_here path, so only paused_elsewhere leaves a
    // download in another folder.
    state.game_folder = "/jeux/velmora";
    state.folder_display_text = "/jeux/velmora";
    if (k.download == Case::paused_here) state.paused_download = std::filesystem::path("/jeux/velmora");
    if (k.download == Case::paused_elsewhere) state.paused_download = std::filesystem::path("/ailleurs/velmora");
    // A running task disables Install and Update, as the "update while busy" row shows.
    if (k.task) run_a_task(state);
    if (k.self_update) {
      vmr_tests::occupy(state.self_update);
    }
    // A raised pause flag means a pause was already asked: the Pause button stays, but disabled.
    state.pause_flag->store(k.paused);
    for (Langue language : {Langue::fr, Langue::en}) {
      InLanguage in(language);
      auto button = action_bar::secondary_button(state);
      // ASSERT ends the test on a mismatch, so the dereferences below never meet an empty
      // optional.
      ASSERT_EQ(button.has_value(), k.kind != none) << k.what;
      if (!button) continue;
      EXPECT_EQ(button->label, language == Langue::fr ? k.fr : k.en) << k.what;
      EXPECT_EQ(button->style, k.style) << k.what;
      EXPECT_EQ(button->font_size, k.font) << k.what;
      EXPECT_EQ(button->height, k.height) << k.what;
      EXPECT_EQ(button->enabled, k.enabled) << k.what;
      switch (k.kind) {
        case retry: EXPECT_TRUE(std::holds_alternative<intent::CheckForUpdates>(button->action)) << k.what; break;
        case pause: EXPECT_TRUE(std::holds_alternative<intent::Pause>(button->action)) << k.what; break;
        default: EXPECT_TRUE(std::holds_alternative<intent::InstallOrUpdate>(button->action)) << k.what; break;
      }
      // Install, Update, Resume and Retry say why they wait.
      if (!k.enabled && k.kind != pause) {
        // Disabled buttons other than Pause show busy_text on hover.
        EXPECT_EQ(button->hover_when_disabled, action_bar::busy_text()) << k.what;
      }
    }
  }
}

// A paused download resumes only while the chosen folder is the one it was paused in.
TEST(ActionBarRules, PausedDownloadBelongsToItsFolder) {
  vmr_tests::TempFolder data;
  InLanguage in(Langue::fr);
  AppState state;
  state.data_folder = data.path();
  state.update_status = status::Idle{};
  state.update_plan = plan_of(v(1, 0, 0));
  // The free-space measure is replaced so it returns no value for any path and no real disk is
  // read.
  state.free_space.measure = [](const std::filesystem::path&) { return std::optional<std::uint64_t>{}; };
  const std::filesystem::path first = data.path() / "premier";
  state.game_folder = first;
  state.folder_display_text = first.string();
  state.paused_download = first;
  EXPECT_TRUE(download_paused_here(state));
  // With the game folder, display text and paused path all equal, the button offers Resume.
  EXPECT_EQ(action_bar::secondary_button(state)->label, "Reprendre");

  // Another folder typed or picked: the download stays where it was, and the
  // notice says so.
  state.folder_display_text = (data.path() / "second").string();
  // Only follow_frame reads the new display text; it updates the notice and makes the button fall
  // back to Install.
  follow_frame(state);
  EXPECT_FALSE(download_paused_here(state));
  EXPECT_EQ(action_bar::secondary_button(state)->label, "Installer");
  EXPECT_EQ(state.notices.information,
            "Le téléchargement en pause reste dans l'ancien dossier : ici, l'installation repartira du début.");
  {
    // A second follow_frame in English rewrites the same notice in English.
    InLanguage english(Langue::en);
    follow_frame(state);
    EXPECT_EQ(state.notices.information,
              "The paused download stays in the old folder: here the installation will start from the beginning.");
  }
  // Back to the first folder (white space around it): it resumes there again.
  state.folder_display_text = "  " + first.string() + " ";
  follow_frame(state);
  EXPECT_EQ(action_bar::secondary_button(state)->label, "Reprendre");
  EXPECT_EQ(state.notices.information,
            "Téléchargement en pause : il reprendra où il s'est arrêté au prochain clic.");

  // The game folder set elsewhere (a move, an adopted installation): nothing
  // is paused any more, whatever the folder text says later.
  set_game_folder(state, data.path() / "second");
  EXPECT_FALSE(state.paused_download);
  state.folder_display_text = first.string();
  EXPECT_EQ(action_bar::secondary_button(state)->label, "Installer");
  // Set again to the paused folder itself, the pause stays.
  state.paused_download = first;
  // Setting it to the very folder of the pause keeps paused_download unchanged.
  set_game_folder(state, first);
  EXPECT_EQ(state.paused_download, first);
}
