// The footer's and the game card's rules, as tables of cases, without a window.
#include <gtest/gtest.h>

#include "commun/dossier_temporaire.hpp"
#include "commun/utf8.hpp"
#include "interface/barre_action_regles.hpp"
#include "interface/bloc_statut_regles.hpp"
#include "interface/carte_jeu_regles.hpp"
#include "interface/formats.hpp"
#include "interface/launcher.hpp"
#include "interface/panneaux_regles.hpp"
#include "maintenance/maintenance.hpp"

using namespace interface;
using commun::Langue;
namespace c = theme::colours;

namespace {

// One mebibyte in bytes. Sizes and progress values below are written as multiples of it, so 1536 *
// mib is the byte count the formatter must show as 1.5 of the larger unit.
constexpr std::uint64_t mib = 1048576;

maj::VersionNumber v(std::uint32_t a, std::uint32_t b, std::uint32_t p) { return {a, b, p}; }

// Builds a plan whose manifest version text matches the given version. Leaving zip out marks the
// size as unknown and stores 0, so status lines drop the size part, as in "game available, size
// unknown". A minimum fills the manifest's minimum version: 1.1.0 against an installed 1.0.0 makes
// the update required.
maj::UpdatePlan plan_of(maj::VersionNumber version, std::optional<std::uint64_t> zip = std::nullopt,
                        std::optional<std::string> minimum = std::nullopt) {
  maj::UpdatePlan plan;
  plan.version = version;
  plan.manifeste.version = version.text();
  plan.manifeste.versionMinimale = std::move(minimum);
  // The known flag is kept apart from the number so that an explicit size of 0 is not read as a
  // missing size.
  plan.zip_size_known = zip.has_value();
  plan.zip_size = zip.value_or(0);
  return plan;
}

// Every case runs in the language it names; the language is set back after.
class InLanguage {
 public:
  // The current language is read before switching, so the destructor can put it back even if an
  // expectation fails inside the scope.
  explicit InLanguage(Langue langue) : previous_(commun::current_language()) { commun::set_language(langue); }
  ~InLanguage() { commun::set_language(previous_); }
  // Copying is deleted so that the saved language is restored once, by a single owner.
  InLanguage(const InLanguage&) = delete;
  InLanguage& operator=(const InLanguage&) = delete;

 private:
  Langue previous_;
};

// Starts the update event stream on the receiving end of a fresh channel. The rules read that as a
// task running: Play reports task_running, and Install, Update and Retry are disabled. Only the
// receiver is kept; the sender is destroyed when the function returns.
void run_a_task(AppState& state) {
  auto [sender, receiver] = commun::make_channel<maj::UpdateEvent>();
  state.update_events.start(std::move(receiver));
}

// A signed-in session with fixed fields and a far expiry string. Cases flagged signed_in set it on
// the account so that no_session is not the reason.
compte::Session session() { return {"Aelis", "jeton", "2099-01-01T00:00:00Z"}; }

}  // namespace

// Sizes round up to whole units: 1 byte shows as "1 Mo", and 999 MiB + 1 byte shows as "1000 Mo".
// It stays in the smaller unit because the unit is chosen from the bytes, below 1000 MiB. From
// 1000 MiB it switches to one decimal of the larger unit: 1000 / 1024 = 0.98 gives "1,0 Go".
// French uses a decimal comma, English a point.
TEST(Formats, SizesProgressNumbersAndDurations) {
  struct Size {
    std::uint64_t bytes;
    const char* fr;
    const char* en;
  } sizes[] = {
      {524288000, "500 Mo", "500 MB"},        {1048576000, "1,0 Go", "1.0 GB"},
      {1536 * mib, "1,5 Go", "1.5 GB"},       {999 * mib + 1, "1000 Mo", "1000 MB"},
      {0, "0 Mo", "0 MB"},                    {1, "1 Mo", "1 MB"},
  };
  // Each size is checked in both languages, and the byte count is streamed into the failure
  // message to name the failing row.
  for (const auto& k : sizes) {
    EXPECT_EQ(byte_size(k.bytes, Langue::fr), k.fr) << k.bytes;
    EXPECT_EQ(byte_size(k.bytes, Langue::en), k.en) << k.bytes;
  }
  // Progress numbers carry no unit and never switch unit, so 1536 MiB stays "1536". Below 100 they
  // keep one decimal and from 100 they are whole. The test is made after rounding: 99.96 rounds to
  // 100.0 and is shown as "100", while 99.94 stays "99,9". Zero shows as "0,0".
  struct Number {
    std::uint64_t bytes;
    const char* fr;
    const char* en;
  } numbers[] = {
      {250 * mib, "250", "250"},
      {1536 * mib, "1536", "1536"},
      {static_cast<std::uint64_t>(45.3 * mib), "45,3", "45.3"},
      {0, "0,0", "0.0"},
      {100 * mib, "100", "100"},
      {static_cast<std::uint64_t>(99.96 * mib), "100", "100"},  // rounds up past the threshold
      {static_cast<std::uint64_t>(99.94 * mib), "99,9", "99.9"},
  };
  for (const auto& k : numbers) {
    EXPECT_EQ(progress_number(k.bytes, Langue::fr), k.fr) << k.bytes;
    EXPECT_EQ(progress_number(k.bytes, Langue::en), k.en) << k.bytes;
  }
  // Durations under a minute are plain seconds. Under an hour they are minutes with two-digit
  // seconds (65 gives "1 min 05 s"). From an hour on, seconds are dropped and minutes are two
  // digits: 3725 s = 1 h 2 min 5 s gives "1 h 02". Hours are not capped, so 360000 gives "100 h
  // 00".
  struct Duration {
    std::uint64_t seconds;
    const char* text;
  } durations[] = {{0, "0 s"},          {59, "59 s"},          {60, "1 min 00 s"}, {65, "1 min 05 s"},
                   {3599, "59 min 59 s"}, {3600, "1 h 00"},    {3725, "1 h 02"},    {7500, "2 h 05"},
                   {360000, "100 h 00"}};
  for (const auto& k : durations) EXPECT_EQ(duration(k.seconds), k.text) << k.seconds;
}

// An unknown age and anything under 60 s both read "just now". Minutes are floored, so 119 s is
// still 1 min. From an hour the duration format is reused, so 3725 reads "1 h 02".
TEST(Formats, CheckAge) {
  struct Case {
    std::optional<std::uint64_t> seconds;
    const char* fr;
    const char* en;
  } cases[] = {
      {std::nullopt, "dernière vérification à l'instant", "last checked just now"},
      {59, "dernière vérification à l'instant", "last checked just now"},
      {60, "dernière vérification il y a 1 min", "last checked 1 min ago"},
      {119, "dernière vérification il y a 1 min", "last checked 1 min ago"},
      {3725, "dernière vérification il y a 1 h 02", "last checked 1 h 02 ago"},
      {7500, "dernière vérification il y a 2 h 05", "last checked 2 h 05 ago"},
  };
  for (const auto& k : cases) {
    // Tags each failure with the case's French text, since the same case is checked twice.
    SCOPED_TRACE(k.fr);
    EXPECT_EQ(check_age(k.seconds, Langue::fr), k.fr);
    EXPECT_EQ(check_age(k.seconds, Langue::en), k.en);
  }
}

// The cases pin the order in which reasons win. Not installed wins even when busy and signed in;
// then a running task; then a launcher minimum above the launcher's own version. After that come a
// required game update and a missing session. A launcher minimum of 0.7.0 counts as met, and a
// game minimum equal to the installed 1.0.0 blocks nothing.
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
    // Installed cases always hold 1.0.0, which the game minimums 1.1.0 and 2.0.0 exceed while
    // 1.0.0 does not.
    if (k.installed) state.installed_version = v(1, 0, 0);
    if (k.task) run_a_task(state);
    // Every case gets a 1.1.0 plan with no size; only the game minimum varies.
    auto plan = plan_of(v(1, 1, 0), {}, k.game_minimum);
    // Launcher information is attached only when the case names a launcher minimum. The offered
    // launcher version is then 9.0.0, so the minimum alone decides whether the launcher must
    // update.
    if (k.launcher_minimum) {
      plan.manifeste.launcher = maj::InfoLauncher{};
      plan.manifeste.launcher->version = "9.0.0";
      plan.manifeste.launcher->versionMinimale = k.launcher_minimum;
    }
    state.update_plan = plan;
    if (k.signed_in) state.account.session = session();
    // Each case runs once per language. The guard lives inside the loop, so each pass restores the
    // language before the next.
    for (Langue langue : {Langue::fr, Langue::en}) {
      InLanguage in(langue);
      // Both trailing numbers are zero because no case here carries a maintenance end to describe.
      auto face = action_bar::play_face(state, maintenance::MonotonicTime::clock::now(), 0, 0);
      EXPECT_EQ(face.why, k.why) << k.what;
      // The button is enabled exactly when there is no reason. The label and the 46 font size stay
      // the same whatever blocks it.
      EXPECT_EQ(face.enabled, k.why == PlayReason::none) << k.what;
      EXPECT_EQ(face.reason, langue == Langue::fr ? k.fr : k.en) << k.what;
      EXPECT_EQ(face.label, langue == Langue::fr ? "Jouer" : "Play");
      EXPECT_EQ(face.font_size, 46);
    }
  }
  // A failed check does not block Play: no plan, installed and signed in.
  AppState state;
  state.installed_version = v(1, 0, 0);
  state.account.session = session();
  // A failed check with no plan still leaves Play enabled, because only the installed version and
  // the session are required here.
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
  // Marks the maintenance as in progress and stamps its receipt time, so the status applied below
  // is current when the face is built.
  m.en_cours = true;
  m.received_at = maintenance::MonotonicTime::clock::now();
  status.maintenance = m;
  state.status.apply(status);
  const auto now = maintenance::MonotonicTime::clock::now();
  auto face = action_bar::play_face(state, now, 0, 0);
  EXPECT_TRUE(face.maintenance);
  EXPECT_FALSE(face.enabled);
  // In maintenance the label and the smaller font replace Play's. With no expected end, the reason
  // is a generic line.
  EXPECT_EQ(face.label, "Maintenance in progress");
  EXPECT_EQ(face.font_size, 30);
  EXPECT_EQ(face.reason, "The game will be back soon");

  // With an expected end: the end's own text.
  m.end = 1700000000 + 3600;
  // The changed maintenance has to be applied to the state again. The copy in status was taken
  // before end was set.
  status.maintenance = m;
  state.status.apply(status);
  // The expected reason comes from the same end_time_text call, with an end one hour after the
  // passed time. So this checks that the face uses that text, not its wording; the next check only
  // guards against it being empty.
  face = action_bar::play_face(state, now, 1700000000, 0);
  EXPECT_EQ(face.reason, commun::pick(maintenance::end_time_text(1700000000 + 3600, 1700000000, 0)));
  EXPECT_FALSE(face.reason.empty());

  // Announced, not started: the ordinary face.
  m.en_cours = false;
  // Announced 600 s ahead but not started, the face is ordinary. It is enabled because the game is
  // installed, the user is signed in, and there is no plan.
  m.seconds_before_start = 600;
  status.maintenance = m;
  state.status.apply(status);
  face = action_bar::play_face(state, now, 0, 0);
  EXPECT_FALSE(face.maintenance);
  EXPECT_TRUE(face.enabled);
}

// In this table Retry and Pause are small (20/44) and Install, Update and Resume large (24/52).
// Primary style marks a first install or a required update. Resume needs both the notice and a
// paused download in the current folder. A running task disables everything except Pause, and
// Pause is disabled once a pause was asked. Checking, a phase, an up-to-date plan and no plan show
// no button.
TEST(ActionBarRules, SecondaryButtonFromTheWholeTable) {
  using theme::ButtonStyle;
  // Kind says which intent the button's action must hold; none means no button at all.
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
    float font, height;
    bool enabled;
    // The paused download: none, in the folder the installation would use, or
    // in another one. The information notice alone no longer says Resume.
    enum { no_pause, paused_here, paused_elsewhere } download = no_pause;
    // When true, a self-update channel is started to stand for the launcher updating itself. This
    // disables Retry even without an update task.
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
    if (k.notice) state.notices.information = "en pause";
    // The stored folder and its displayed text are equal, so paused_here matches both of them.
    state.game_folder = "/jeux/velmora";
    state.folder_display_text = "/jeux/velmora";
    // paused_here uses the same path as the game folder; paused_elsewhere uses a different one,
    // which must give Install or Update instead of Resume.
    if (k.download == Case::paused_here) state.paused_download = std::filesystem::path("/jeux/velmora");
    if (k.download == Case::paused_elsewhere) state.paused_download = std::filesystem::path("/ailleurs/velmora");
    if (k.task) run_a_task(state);
    if (k.self_update) {
      auto [sender, receiver] = commun::make_channel<maj::SelfUpdateResult>();
      state.self_update.start(std::move(receiver));
    }
    // Only the "pause asked" case stores true; the flag is reset for every other case because each
    // case builds a new state.
    state.pause_flag->store(k.paused);
    for (Langue langue : {Langue::fr, Langue::en}) {
      InLanguage in(langue);
      auto button = action_bar::secondary_button(state);
      // ASSERT_EQ ends the test on a mismatch, so the dereferences below never run on an absent
      // button.
      ASSERT_EQ(button.has_value(), k.kind != none) << k.what;
      if (!button) continue;
      EXPECT_EQ(button->label, langue == Langue::fr ? k.fr : k.en) << k.what;
      EXPECT_EQ(button->style, k.style) << k.what;
      EXPECT_EQ(button->font_size, k.font) << k.what;
      EXPECT_EQ(button->height, k.height) << k.what;
      EXPECT_EQ(button->enabled, k.enabled) << k.what;
      // Default covers the install kind. The none kind never reaches here, because the loop
      // continues before this point.
      switch (k.kind) {
        case retry: EXPECT_TRUE(std::holds_alternative<intent::CheckForUpdates>(button->action)) << k.what; break;
        case pause: EXPECT_TRUE(std::holds_alternative<intent::Pause>(button->action)) << k.what; break;
        default: EXPECT_TRUE(std::holds_alternative<intent::InstallOrUpdate>(button->action)) << k.what; break;
      }
      // Install, Update, Resume and Retry say why they wait.
      if (!k.enabled && k.kind != pause) {
        EXPECT_EQ(button->hover_when_disabled, action_bar::busy_text()) << k.what;
      }
    }
  }
}

// The table shows how the title and line are built. Update lines put the known size in parentheses
// and add "required" when the minimum exceeds the installed version. A notice takes the tail of
// the line, and with nothing else it becomes the whole line. A known download size gives a
// determinate bar titled with the plan's version. A failure shows its first two fields
// untranslated, adding a translated hint when a version is installed.
TEST(StatusBlockRules, EveryRowOfTheTable) {
  using status_block::Bar;
  using status_block::StatusIcon;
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
    AppState state;
    state.update_status = k.status;
    state.installed_version = k.installed;
    state.update_plan = k.plan;
    // An empty notice leaves the line to the status rules; a set one appears after the version or
    // on its own.
    state.notices.information = k.notice;
    for (Langue langue : {Langue::fr, Langue::en}) {
      InLanguage in(langue);
      // 7500 seconds since the last check is 2 h 5 min, which is why the up-to-date lines read "2
      // h 05".
      auto content = status_block::status_content(state, 7500, 0);
      EXPECT_EQ(content.icon, k.icon) << k.what;
      EXPECT_EQ(content.title_colour, k.colour) << k.what;
      EXPECT_EQ(content.title, langue == Langue::fr ? k.title_fr : k.title_en) << k.what;
      EXPECT_EQ(content.line, langue == Langue::fr ? k.line_fr : k.line_en) << k.what;
      EXPECT_EQ(content.bar, k.bar) << k.what;
      // The failed flag must mirror whether the status is the Failed alternative, in every row.
      EXPECT_EQ(content.failed, std::holds_alternative<status::Failed>(k.status)) << k.what;
    }
  }
  // The determinate bar's fraction.
  AppState state;
  // Progress fields are known flag, total, then done. Here 100 of 400 gives a fraction of 0.25.
  state.update_status = status::Progress{true, 400, 100};
  EXPECT_FLOAT_EQ(status_block::status_content(state, {}, 0).fraction, 0.25f);
  // A total of 0 is not a known size.
  state.update_status = status::Progress{true, 0, 100};
  // Even when flagged as known, a total of 0 gives the moving bar.
  EXPECT_EQ(status_block::status_content(state, {}, 0).bar, Bar::moving);
}

// The speed is in bytes per second, and a speed of 1 or below adds nothing. Time left is the
// remaining bytes over the speed. (100 − 45.3) / 2.5 = 21.9 s gives "22 s", and (1536 − 250) MiB
// at 1 MiB/s = 1286 s gives "21 min 26 s". A finished transfer or an unknown total shows the rate
// but no time.
TEST(StatusBlockRules, TransferLine) {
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
  for (const auto& k : cases) {
    // Labels failures with the French expectation, since both languages are checked from one case.
    SCOPED_TRACE(k.fr);
    EXPECT_EQ(status_block::transfer_line(k.progress, k.speed, Langue::fr), k.fr);
    EXPECT_EQ(status_block::transfer_line(k.progress, k.speed, Langue::en), k.en);
  }
}

TEST(StatusBlockRules, HeightGapAndDetailsLink) {
  // Expected heights for combinations of the four flags; the five-flag form is checked in the
  // account notice test.
  EXPECT_EQ(status_block::needed_height(false, false, false, false), 30);
  EXPECT_EQ(status_block::needed_height(false, false, false, true), 50);
  EXPECT_EQ(status_block::needed_height(true, false, true, true), 84);
  EXPECT_EQ(status_block::needed_height(false, true, true, true), 89);
  // The gap centres the block in the height: (112 − 50) / 2 = 31 and (112 − 89) / 2 = 11.5. For
  // 100.1 the half, 25.05, is rounded to the nearest 1/32. A block taller than the space gets 0,
  // not a negative gap.
  EXPECT_EQ(status_block::top_gap(112, 50), 31);
  EXPECT_EQ(status_block::top_gap(112, 89), 11.5f);
  EXPECT_EQ(status_block::top_gap(100.1f, 50), std::round(25.05f * 32) / 32);
  EXPECT_EQ(status_block::top_gap(40, 50), 0);
  InLanguage in(Langue::fr);
  EXPECT_EQ(status_block::details_link_text(false), "Afficher les détails");
  EXPECT_EQ(status_block::details_link_text(true), "Masquer les détails");
}

// Across these cases, the folder row appears only when a version is installed. The launcher row is
// dropped only when compact and signed out. Updates read Online with a dot when a plan exists,
// unless last_check_failed forces Unreachable even in Idle. A Failed status with a plan but no
// failed flag still reads Online. The folder section shows in the three Idle cases with a plan and
// no installed version.
TEST(GameCardRules, RowsAndFolderSection) {
  using game_card::RowKind;
  InLanguage in(Langue::en);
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
    state.game_folder = "/jeux/velmora";
    if (k.installed) state.installed_version = v(1, 0, 0);
    if (k.plan) state.update_plan = plan_of(v(1, 0, 0));
    if (k.signed_in) state.account.session = session();
    // This flag, not the status, makes the last two Unreachable rows differ from the earlier
    // plan's Online state.
    state.last_check_failed = k.last_check_failed;
    auto rows = game_card::game_card_rows(state, k.compact);
    std::vector<RowKind> kinds;
    for (const auto& row : rows) kinds.push_back(row.kind);
    EXPECT_EQ(kinds, k.rows) << k.what;
    for (const auto& row : rows) {
      if (row.kind == RowKind::updates) {
        EXPECT_EQ(row.value, k.updates) << k.what;
        EXPECT_EQ(row.colour, k.updates_colour) << k.what;
        // The dot is drawn exactly when the updates row uses the online colour.
        EXPECT_EQ(row.dot, k.updates_colour == c::online) << k.what;
      }
      if (row.kind == RowKind::installed_version) {
        EXPECT_EQ(row.value, k.installed ? "1.0.0" : "None") << k.what;
        EXPECT_EQ(row.colour, k.installed ? c::text : c::note) << k.what;
      }
      if (row.kind == RowKind::folder) {
        EXPECT_EQ(row.hover, "/jeux/velmora") << k.what;
      }
      if (row.kind == RowKind::launcher) {
        // Every card shows 0.7.0 as the launcher version; this matches the launcher minimum that
        // the Play test treats as met.
        EXPECT_EQ(row.value, "0.7.0");
      }
    }
    EXPECT_EQ(game_card::folder_section_shown(state), k.folder_section) << k.what;
  }
  // Compact rows are 24 high and regular rows 28.
  EXPECT_EQ(game_card::row_height(true), 24);
  EXPECT_EQ(game_card::row_height(false), 28);
}

TEST(GameCardRules, LongFolderKeepsItsEnd) {
  // Every character is given 10 units, so a width allows width / 10 characters, and the ellipsis
  // counts as one of them.
  const theme::Advance ten = [](char32_t) { return 10.0f; };
  EXPECT_EQ(game_card::shorten_start("/jeux", ten, 50), "/jeux");
  // 80 units hold 8 characters: the ellipsis plus the last 7, "Velmora".
  EXPECT_EQ(game_card::shorten_start("/home/joueur/jeux/Velmora", ten, 80), "\u2026Velmora");
  // Accented letters count as one character each, not two bytes. 60 units keep the ellipsis plus
  // the last five characters.
  EXPECT_EQ(game_card::shorten_start("/é/à/Velmora", ten, 60), "\u2026lmora");
  EXPECT_EQ(game_card::shorten_start("/é/àb", ten, 40), "\u2026/àb");
  // When even one character does not fit, the result is the ellipsis alone, although it is wider
  // than 5.
  EXPECT_EQ(game_card::shorten_start("abc", ten, 5), "\u2026");
}

TEST(ActionBarRules, PausedDownloadBelongsToItsFolder) {
  vmr_tests::TempFolder data;
  InLanguage in(Langue::fr);
  AppState state;
  state.data_folder = data.path();
  state.update_status = status::Idle{};
  state.update_plan = plan_of(v(1, 0, 0));
  // The free-space probe always answers unknown, so the test never measures the temporary disk.
  state.free_space.measure = [](const std::filesystem::path&) { return std::optional<std::uint64_t>{}; };
  const std::filesystem::path first = data.path() / "premier";
  state.game_folder = first;
  state.folder_display_text = first.string();
  // The paused download starts in the current folder, so download_paused_here is true and the
  // button offers Resume.
  state.paused_download = first;
  EXPECT_TRUE(download_paused_here(state));
  EXPECT_EQ(action_bar::secondary_button(state)->label, "Reprendre");

  // Another folder typed or picked: the download stays where it was, and the
  // notice says so.
  state.folder_display_text = (data.path() / "second").string();
  // follow_folder_text compares the typed folder with the paused download's folder, then rewrites
  // the information notice to match.
  follow_folder_text(state);
  EXPECT_FALSE(download_paused_here(state));
  EXPECT_EQ(action_bar::secondary_button(state)->label, "Installer");
  EXPECT_EQ(state.notices.information,
            "Le téléchargement en pause reste dans l'ancien dossier : ici, l'installation repartira du début.");
  {
    InLanguage english(Langue::en);
    // Called again under English so the same situation is described in the current language.
    follow_folder_text(state);
    EXPECT_EQ(state.notices.information,
              "The paused download stays in the old folder: here the installation will start from the beginning.");
  }
  // Back to the first folder (white space around it): it resumes there again.
  state.folder_display_text = "  " + first.string() + " ";
  follow_folder_text(state);
  EXPECT_EQ(action_bar::secondary_button(state)->label, "Reprendre");
  EXPECT_EQ(state.notices.information,
            "Téléchargement en pause : il reprendra où il s'est arrêté au prochain clic.");

  // The game folder set elsewhere (a move, an adopted installation): nothing
  // is paused any more, whatever the folder text says later.
  set_game_folder(state, data.path() / "second");
  // Setting the game folder to a new place clears the paused download.
  EXPECT_FALSE(state.paused_download);
  // Pointing the text back at the first folder no longer brings Resume back, since nothing is
  // paused now.
  state.folder_display_text = first.string();
  EXPECT_EQ(action_bar::secondary_button(state)->label, "Installer");
  // Set again to the paused folder itself, the pause stays.
  state.paused_download = first;
  set_game_folder(state, first);
  EXPECT_EQ(state.paused_download, first);
}

TEST(StatusBlockRules, AccountNoticeOnlyWhileSignedIn) {
  InLanguage in(Langue::fr);
  AppState state;
  state.account.notice = "Connecté pour cette fois seulement : Windows n'a pas pu retenir la connexion.";
  // While signed out the account notice is not returned here, even though one is stored.
  EXPECT_FALSE(status_block::account_notice(state)) << "the sign-in card shows it while signed out";
  state.account.session = session();
  EXPECT_EQ(status_block::account_notice(state), state.account.notice);
  state.account.notice.reset();
  EXPECT_FALSE(status_block::account_notice(state));
  // With the fifth flag the height grows by 20 over the four-flag form: 89 → 109 and 84 → 104. The
  // 112 bound is the same height used for top_gap above.
  EXPECT_EQ(status_block::needed_height(false, true, true, true, true), 109);
  EXPECT_LE(status_block::needed_height(false, true, true, true, true), 112) << "fits the footer";
  EXPECT_EQ(status_block::needed_height(true, false, true, true, true), 104);
  EXPECT_EQ(status_block::dismiss_text(), "Masquer");
  // A second guard nests inside the first; they are destroyed in reverse order, so the language
  // ends as it was before the test.
  InLanguage english(Langue::en);
  EXPECT_EQ(status_block::dismiss_text(), "Dismiss");
}

TEST(OutsideTexts, BoundedBeforeTheyAreStoredOrDrawn) {
  // Ten mebibytes of one letter, to check that very large input is cut to the limit.
  const std::string huge(10 * 1024 * 1024, 'e');
  std::string spaced;
  // One hundred words "motN " separated by spaces, for the cut-at-a-word case.
  for (int i = 0; i < 100; ++i) spaced += "mot" + std::to_string(i) + " ";
  struct Case {
    const char* what;
    std::string text;
    std::size_t limit;
    std::string expected;
  } cases[] = {
      {"short", "  Mot de passe incorrect. ", 300, "Mot de passe incorrect."},
      {"exactly the limit", std::string(20, 'a'), 20, std::string(20, 'a')},
      {"one past the limit", std::string(21, 'a'), 20, std::string(20, 'a') + "\u2026"},
      // The same as the status message's rule: cut at the last space after half.
      {"words", spaced, 30, maintenance::shorten_text(spaced, 30)},
      {"ten mebibytes", huge, 300, std::string(300, 'e') + "\u2026"},
      {"ten mebibytes of accents", [] {
         // A two-byte UTF-8 letter repeated 2 × 1024 × 1024 times. The limit is counted in
         // characters, so twenty of them are kept, not ten.
         std::string t;
         for (int i = 0; i < 2 * 1024 * 1024; ++i) t += "é";
         return t;
       }(), 20, [] {
         std::string t;
         for (int i = 0; i < 20; ++i) t += "é";
         return t + "\u2026";
       }()},
      {"a word, then megabytes of spaces", "erreur" + std::string(10 * 1024 * 1024, ' ') + "fin", 300,
       "erreur\u2026"},
      {"invalid bytes", "\xFF\xFE" + std::string(30, 'b'), 10, "\uFFFD\uFFFD" + std::string(8, 'b') + "\u2026"},
  };
  // Surrounding white space is trimmed first. Text within the limit is kept whole; longer text is
  // cut and gets an ellipsis. Trailing spaces are dropped before the ellipsis, which gives
  // "erreur…". Each invalid byte becomes U+FFFD and counts as one character: 2 replacements + 8
  // letters = 10.
  for (const auto& k : cases) {
    EXPECT_EQ(panels::bounded_text(k.text, k.limit), k.expected) << k.what;
    // Whatever the input, the result holds at most limit characters plus the one ellipsis.
    EXPECT_LE(commun::count_characters(panels::bounded_text(k.text, k.limit)), k.limit + 1) << k.what;
  }
}
