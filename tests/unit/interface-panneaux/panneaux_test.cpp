// The footer and game card panels drawn in real toolkit frames (no window):
// the landmarks the launcher writes for the tests tell where each widget and
// each text went, so clicks land on widgets and texts are measured against
// the button or card that holds them.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include <imgui.h>
#include <imgui_internal.h>

#include "commun/dossier_temporaire.hpp"
#include "commun/fenetre_factice.hpp"
#include "commun/gui_sans_fenetre.hpp"
#include "commun/tache_essai.hpp"
#include "commun/polices_echelle.hpp"
#include "commun/reperes_lus.hpp"
#include "commun/signal_repeindre.hpp"
#include "interface/cadre.hpp"
#include "interface/launcher.hpp"
#include "interface/reducteur.hpp"
#include "interface/reperes.hpp"
#include "maj/dossier_cible.hpp"
#include "theme/theme.hpp"

#include "commun/magasin_identifiants.hpp"

using vmr_tests::kStoreEn;
using vmr_tests::kStoreFr;


using namespace interface;
using commun::Langue;
namespace c = theme::colours;

namespace {

using vmr_tests::FakeContext;
using vmr_tests::Landmark;

// The landmarks are switched on by the environment before anything reads it.
const std::filesystem::path& landmarks_file() {
  // A function-local static, so the landmark file is switched on once, the first time anything
  // asks for it.
  static const std::filesystem::path file = vmr_tests::switch_landmarks_on("vmr-reperes-panneaux-");
  return file;
}
// A namespace-scope constant, initialised at start-up. This makes landmarks switch on before any
// test runs; SetUpTestSuite fails if it did not.
const bool landmarks_on = !landmarks_file().empty();

std::map<std::string, Landmark> read_landmarks() { return vmr_tests::read_landmarks(landmarks_file()); }

class PanelTest : public ::testing::Test {
 protected:
  // One fake shell and one headless GUI of 1280 × 760 are shared by all tests in the suite. The
  // font setup uploads its textures through the fake shell, and whether fonts were built is
  // recorded for the tests that need them.
  static void SetUpTestSuite() {
    ASSERT_TRUE(landmarks_on);
    ASSERT_TRUE(landmarks::enabled());
    shell_ = new FakeContext;
    gui_ = new vmr_tests::HeadlessGui(ImVec2(1280, 760), [](ImGuiIO&) {
      auto upload = [](std::span<const unsigned char> rgba, int w, int h, theme::Filtering) -> ImTextureID {
        return reinterpret_cast<ImTextureID>(shell_->upload_texture(rgba, w, h, fenetre::Filtering::linear));
      };
      fonts_built_ = theme::setup({upload, &shell_->data_store(), {}, std::nullopt}).fonts_built;
    });
  }
  // The shared objects are raw pointers and are deleted here, and the landmark file is removed
  // after the last test.
  static void TearDownTestSuite() {
    delete gui_;
    delete shell_;
    std::filesystem::remove(landmarks_file());
  }
  // The language and the left button are reset, so a test that switched to English or stopped
  // mid-click does not affect the next one.
  void TearDown() override {
    commun::set_language(Langue::fr);
    ImGui::GetIO().MouseDown[0] = false;
  }

  // One frame as the launcher draws it; the landmarks are written after it.
  std::optional<Intent> frame(AppState& state) {
    // The window size comes from the `size` member, so a test changes the window by setting `size`
    // before drawing.
    ImGui::GetIO().DisplaySize = size;
    ImGui::NewFrame();
    // `draw_frame` returns at most one intent and does not carry it out. `follow_frame` then runs
    // on the same state before the frame is rendered.
    auto action = draw_frame(*shell_, state);
    follow_frame(state);
    ImGui::Render();
    // Landmarks are written only after Render, so they describe the frame just finished.
    landmarks::end_frame();
    ++shell_->frames;
    return action;
  }
  // Only the last frame's intent is returned; intents from earlier frames are dropped.
  std::optional<Intent> frames(AppState& state, int n = 3) {
    std::optional<Intent> last;
    for (int i = 0; i < n; ++i) last = frame(state);
    return last;
  }

  // Hover, press, release in the middle of a landmark, as a pointer would.
  std::optional<Intent> click(AppState& state, const std::string& name) {
    // Two frames first, so the landmarks match the state as it is now before looking up the
    // target.
    frames(state, 2);
    auto marks = read_landmarks();
    // A missing landmark fails the test and gives no intent instead of clicking somewhere else.
    EXPECT_TRUE(marks.contains(name)) << name;
    if (!marks.contains(name)) return std::nullopt;
    ImGuiIO& io = ImGui::GetIO();
    // The four frames hover, press, release and move away, so the widget sees a full click. The
    // last non-empty intent of the four is returned.
    io.MousePos = marks[name].rect.GetCenter();
    std::optional<Intent> raised;
    auto keep = [&](std::optional<Intent> a) {
      if (a) raised = std::move(a);
    };
    keep(frame(state));
    io.MouseDown[0] = true;
    keep(frame(state));
    io.MouseDown[0] = false;
    keep(frame(state));
    // The pointer is moved far off the window, so later frames draw nothing as hovered.
    io.MousePos = ImVec2(-1000, -1000);
    keep(frame(state));
    return raised;
  }

  static vmr_tests::HeadlessGui* gui_;
  static FakeContext* shell_;
  static bool fonts_built_;
  ImVec2 size{1280, 760};
};
vmr_tests::HeadlessGui* PanelTest::gui_ = nullptr;
FakeContext* PanelTest::shell_ = nullptr;
bool PanelTest::fonts_built_ = false;

// Builds a plan for `version`, which must parse because the result is dereferenced. With no `zip`
// the size is marked unknown and set to 0. `minimum` fills the manifest's minimum version.
maj::UpdatePlan plan_of(std::string version, std::optional<std::uint64_t> zip = std::nullopt,
                        std::optional<std::string> minimum = std::nullopt) {
  maj::UpdatePlan plan;
  plan.version = *maj::parse_version(version);
  plan.manifest.version = version;
  plan.manifest.versionMinimale = std::move(minimum);
  plan.zip_size_known = zip.has_value();
  plan.zip_size = zip.value_or(0);
  return plan;
}

// Takes the free-space answers until `done`, waiting for the task's repaint
// request between two looks; the deadline only guards a hang.
bool take_free_space_until(vmr_tests::RepaintSignal& signal, AppState& state, const std::function<bool()>& done) {
  // The deadline only stops a hang; each round waits for a new repaint request instead of polling.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (true) {
    // The count is read before taking the answers, so a repaint that arrives between the take and
    // the wait still ends the wait.
    const std::size_t seen = signal.count();
    take_free_space(state);
    if (done()) return true;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // The function gives up when time runs out, or when the wait ends with no new repaint after
    // `seen`.
    if (left.count() <= 0 || signal.wait_after(seen, left) == seen) return false;
  }
}

void run_a_task(AppState& state) {
  // Marks the update-event task as occupied through `occupy`, so the panels draw as if a task were
  // running. `update_events.stop()` ends this later in the tests.
  vmr_tests::occupy(state.update_events);
}

bool inside(const ImRect& inner, const ImRect& outer) {
  // This allows half a point of slack on every side.
  constexpr float slack = 0.5f;  // landmarks are rounded to whole points
  return inner.Min.x >= outer.Min.x - slack && inner.Min.y >= outer.Min.y - slack &&
         inner.Max.x <= outer.Max.x + slack && inner.Max.y <= outer.Max.y + slack;
}

bool overlap(const ImRect& a, const ImRect& b) {
  // Each test is shrunk by half a point, so rectangles that only touch or share less than half a
  // point do not count as crossing.
  return a.Min.x < b.Max.x - 0.5f && b.Min.x < a.Max.x - 0.5f && a.Min.y < b.Max.y - 0.5f && b.Min.y < a.Max.y - 0.5f;
}

// Every recorded text lies inside its container and crosses no other text of
// that container. Returns how many texts were checked.
int check_texts(const std::map<std::string, Landmark>& marks, const std::string& what) {
  int checked = 0;
  std::map<std::string, std::vector<std::pair<std::string, ImRect>>> by_container;
  for (const auto& [name, mark] : marks) {
    // Text landmarks are named "texte:<container>:<rest>", and 6 is the length of "texte:".
    // Without a second colon, `find` returns npos and the container is the rest of the name.
    if (!name.starts_with("texte:")) continue;
    const auto second = name.find(':', 6);
    const std::string container = name.substr(6, second - 6);
    auto holder = marks.find(container);
    EXPECT_NE(holder, marks.end()) << what << ": " << name << " without its container";
    if (holder == marks.end()) continue;
    EXPECT_TRUE(inside(mark.rect, holder->second.rect))
        << what << ": " << name << " [" << mark.rect.Min.x << "," << mark.rect.Min.y << " - " << mark.rect.Max.x << ","
        << mark.rect.Max.y << "] overflows " << container << " [" << holder->second.rect.Min.x << ","
        << holder->second.rect.Min.y << " - " << holder->second.rect.Max.x << "," << holder->second.rect.Max.y << "]";
    // Each text is compared only with the texts of its container seen before it in the map's name
    // order, so each pair is checked once.
    for (const auto& [other, rect] : by_container[container]) {
      EXPECT_FALSE(overlap(mark.rect, rect)) << what << ": " << name << " crosses " << other;
    }
    by_container[container].emplace_back(name, mark.rect);
    ++checked;
  }
  return checked;
}

// Vertices of the last frame in a colour inside a rectangle.
int vertices_in(theme::Colour colour, const ImRect& rect) {
  int count = 0;
  ImDrawData* data = ImGui::GetDrawData();
  for (int i = 0; i < data->CmdListsCount; ++i)
    for (const ImDrawVert& v : data->CmdLists[i]->VtxBuffer)
      if (v.col == colour.u32() && rect.Contains(v.pos)) ++count;
  return count;
}

}  // namespace

TEST_F(PanelTest, NoTextOverflowsAtBothSizesInBothLanguagesAtEveryScale) {
  ASSERT_TRUE(fonts_built_);
  vmr_tests::TempFolder folder;
  using Setup = std::function<void(AppState&)>;
  // The nested folder is created on disk, so the long path is a real folder when the states
  // display it.
  const std::string long_folder = (folder.path() / "un dossier de jeux au nom assez long" / "Velmora Online").string();
  std::filesystem::create_directories(long_folder);
  // Each setup fills a fresh state with a situation that puts long texts on the panels. "checking"
  // leaves the default state as it is.
  const std::vector<std::pair<const char*, Setup>> states = {
      {"checking", [](AppState&) {}},
      {"game available", [&](AppState& s) {
         s.update_status = status::Idle{};
         s.update_plan = plan_of("1.0.0", 1536ull << 20);
         s.folder_display_text = long_folder;
         s.notices.error = maj::folder_check_text({maj::FolderCheckKind::not_writable})->fr;
       }},
      {"first download paused", [&](AppState& s) {
         s.update_status = status::Idle{};
         s.update_plan = plan_of("1.0.0", 1536ull << 20);
         s.folder_display_text = long_folder;
         s.notices.information = commun::pick("Téléchargement en pause : il reprendra où il s'est arrêté au prochain clic.",
                                              "Download paused: it will resume where it stopped on your next click.");
       }},
      {"downloading", [](AppState& s) {
         s.update_plan = plan_of("10.10.10", 1536ull << 20);
         s.update_status = status::Progress{true, 1536ull << 20, 1000ull << 20};
         // Two samples 2 s apart, 20 MiB apart, give the speed a value to display.
         s.speed.add_sample(Clock::now() - std::chrono::seconds(2), 0);
         s.speed.add_sample(Clock::now(), 20ull << 20);
         run_a_task(s);
         s.notices.game_launch = commun::pick("Le jeu n'a pas pu démarrer : fichier introuvable.",
                                              "The game could not start: file not found.");
       }},
      {"failed with details", [&](AppState& s) {
         s.installed_version = maj::VersionNumber{1, 2, 0};
         s.game_folder = long_folder;
         s.data_folder = long_folder;
         s.update_status = status::Failed{commun::pick("Serveur injoignable", "Server unreachable"),
                                          commun::pick("Vérifiez votre connexion à Internet, puis cliquez sur Réessayer.",
                                                       "Check your Internet connection, then click Retry."),
                                          std::string(300, 'x') + " curl: (7) Failed to connect"};
         s.details_open = true;
         s.notices.game_launch = "Le jeu est déjà ouvert.";
       }},
      {"update required, signed in", [&](AppState& s) {
         s.installed_version = maj::VersionNumber{1, 0, 0};
         s.game_folder = long_folder;
         s.update_status = status::Idle{};
         s.update_plan = plan_of("1.1.0", 1536ull << 20, "1.1.0");
         // The session's expiry lies far in the future, so the player counts as signed in.
         s.account.session = compte::Session{"Aelis", "jeton", "2099-01-01T00:00:00Z"};
       }},
      {"maintenance until a known end", [&](AppState& s) {
         s.installed_version = maj::VersionNumber{1, 0, 0};
         s.game_folder = long_folder;
         s.update_status = status::Idle{};
         s.update_plan = plan_of("1.0.0");
         maintenance::ServerStatus status;
         maintenance::Maintenance m;
         m.in_progress = true;
         // An end far in the future, with the maintenance under way.
         m.end = 4102444800;  // 2100: a date, not a time of today
         m.message = "Les serveurs sont mis à jour.";
         m.received_at = maintenance::MonotonicTime::clock::now();
         status.maintenance = m;
         s.status.apply(status);
       }},
      {"up to date, busy", [&](AppState& s) {
         s.installed_version = maj::VersionNumber{1, 0, 0};
         s.game_folder = long_folder;
         s.update_status = status::Idle{};
         s.update_plan = plan_of("1.0.0");
         // The last check was 30 hours ago, so the status line shows an age in hours.
         s.last_check = Clock::now() - std::chrono::hours(30);
         run_a_task(s);
       }},
  };
  int checked = 0;
  // The outer loop re-bakes the fonts at each display scale. Each scale then runs both window
  // sizes, both languages and every state.
  for (float scale : vmr_tests::display_scales) {
  ASSERT_TRUE(vmr_tests::bake_fonts_at(scale)) << scale;
  for (ImVec2 window : {ImVec2(1280, 760), ImVec2(1024, 640)}) {
    for (Langue language : {Langue::fr, Langue::en}) {
      commun::set_language(language);
      for (const auto& [name, setup] : states) {
        AppState state;
        setup(state);
        // A fresh state and the window size are set before the frames, so each combination starts
        // from its own setup.
        size = window;
        frames(state);
        const std::string what =
            commun::fill("{} {}x{} {} ×{}", name, window.x, window.y, commun::language_code(language), scale);
        auto marks = read_landmarks();
        ASSERT_TRUE(marks.contains("bouton-jouer")) << what;
        ASSERT_TRUE(marks.contains("carte-jeu")) << what;
        checked += check_texts(marks, what);
        // The status block stops before the buttons.
        if (marks.contains("bouton-secondaire")) {
          // The status block must end at least 16 points before the secondary button, with the
          // same half-point slack as `inside`.
          EXPECT_LE(marks["bloc-statut"].rect.Max.x + 16, marks["bouton-secondaire"].rect.Min.x + 0.5f) << what;
        }
        // The details panel appears only in the state whose failure has details open.
        EXPECT_EQ(marks.contains("details-echec"), std::string(name) == "failed with details") << what;
      }
    }
  }
  }
  // Fonts go back to scale 1 for the tests that follow.
  ASSERT_TRUE(vmr_tests::bake_fonts_at(1));
  // This guards against a pass where no text landmarks were recorded, which would leave the checks
  // above with nothing to test.
  EXPECT_GT(checked, 400);
}

TEST_F(PanelTest, PlayFaceAndButtonsFollowTheInstallRoad) {
  size = ImVec2(1280, 760);
  AppState state;
  vmr_tests::RepaintSignal signal;
  state.repaint = signal.handle();
  // A repaint handle is wired in because the free-space measure asks for a repaint when it is
  // done.
  state.folder_display_text = "/tmp";
  frames(state);
  auto marks = read_landmarks();
  EXPECT_EQ(marks["bouton-jouer"].state, "inactif Jouer | Installez d'abord le jeu");
  EXPECT_FALSE(marks.contains("bouton-secondaire"));
  EXPECT_EQ(marks["titre-statut"].state, "Vérification");
  // Play: 340 × 76 at the right end of the footer, disabled grey inside.
  const ImRect play = marks["bouton-jouer"].rect;
  // The Play button is 340 × 76, 28 points from the window's right edge, with its centre 56 points
  // above the bottom.
  EXPECT_EQ(play.Max.x, 1280 - 28);
  EXPECT_EQ(play.GetWidth(), 340);
  EXPECT_EQ(play.GetHeight(), 76);
  EXPECT_EQ(play.GetCenter().y, 760 - 56);
  // Disabled grey fill is drawn inside the button.
  EXPECT_GT(vertices_in(c::disabled_fill, play), 0);

  state.update_status = status::Idle{};
  state.update_plan = plan_of("1.0.0", 3ull << 20);
  frames(state);
  marks = read_landmarks();
  EXPECT_EQ(marks["bouton-secondaire"].state, "actif Installer");
  EXPECT_EQ(marks["bouton-secondaire"].rect.GetHeight(), 52);
  // The secondary button is 52 points high and sits 16 points to the left of Play.
  EXPECT_EQ(marks["bouton-secondaire"].rect.Max.x, play.Min.x - 16);
  EXPECT_TRUE(marks.contains("champ-dossier"));
  // The free space comes from a background measure.
  ASSERT_TRUE(take_free_space_until(signal, state, [&] { return state.free_space.last.has_value(); }));
  frames(state);
  EXPECT_TRUE(read_landmarks().contains("place-libre"));
  auto raised = click(state, "bouton-secondaire");
  ASSERT_TRUE(raised);
  EXPECT_TRUE(std::holds_alternative<intent::InstallOrUpdate>(*raised));
  raised = click(state, "bouton-parcourir");
  ASSERT_TRUE(raised);
  EXPECT_TRUE(std::holds_alternative<intent::ChooseFolder>(*raised));

  // Downloading: Pause, then disabled once asked.
  run_a_task(state);
  // 1 MiB of 3 MiB done, with the task occupied, so the secondary button shows Pause.
  state.update_status = status::Progress{true, 3ull << 20, 1ull << 20};
  raised = click(state, "bouton-secondaire");
  ASSERT_TRUE(raised);
  EXPECT_TRUE(std::holds_alternative<intent::Pause>(*raised));
  // Once the pause flag is set, the button is disabled and a click raises nothing.
  state.pause_flag->store(true);
  EXPECT_FALSE(click(state, "bouton-secondaire"));
  marks = read_landmarks();
  EXPECT_EQ(marks["bouton-secondaire"].state, "inactif Pause");
  EXPECT_EQ(marks["bouton-jouer"].state, "inactif Jouer | Installez d'abord le jeu");
  // 1 / 3 is written as "0.333".
  EXPECT_EQ(marks["barre-progression"].state, "0.333");
  EXPECT_EQ(marks["bouton-rechercher"].state, "inactif Rechercher les mises à jour");
  EXPECT_FALSE(click(state, "bouton-rechercher"));

  // Paused: Resume and the notice in the line.
  state.update_events.stop();
  // The task is stopped and the flag cleared. A paused download path turns the button into Resume.
  state.pause_flag->store(false);
  state.update_status = status::Idle{};
  state.paused_download = std::filesystem::path("/tmp");
  state.notices.information = "Téléchargement en pause : il reprendra où il s'est arrêté au prochain clic.";
  frames(state);
  marks = read_landmarks();
  EXPECT_EQ(marks["bouton-secondaire"].state, "actif Reprendre");
  EXPECT_NE(marks["ligne-statut"].state.find("Téléchargement en pause"), std::string::npos);

  // Installed, signed out: the sign-in reason; the card offers both buttons.
  state.notices.information.reset();
  state.installed_version = maj::VersionNumber{1, 0, 0};
  state.game_folder = "/tmp";
  frames(state);
  marks = read_landmarks();
  // Installed but signed out: Play is disabled with the sign-in reason, and there is no secondary
  // button.
  EXPECT_EQ(marks["bouton-jouer"].state, "inactif Jouer | Connectez-vous d'abord");
  EXPECT_FALSE(marks.contains("bouton-secondaire"));
  EXPECT_EQ(marks["titre-statut"].state, "Le jeu est à jour");
  raised = click(state, "bouton-changer-dossier");
  ASSERT_TRUE(raised);
  EXPECT_TRUE(std::holds_alternative<intent::MoveInstallation>(*raised));
  raised = click(state, "bouton-rechercher");
  ASSERT_TRUE(raised);
  EXPECT_TRUE(std::holds_alternative<intent::CheckForUpdates>(*raised));

  // Signed in: Play is enabled, gold, and a click starts the game launch,
  // which here refuses (no game executable) with its notice.
  state.account.session = compte::Session{"Aelis", "jeton", "2099-01-01T00:00:00Z"};
  vmr_tests::TempFolder data;
  // Temporary data and game folders hold no game, so carrying out Play must end in a launch
  // notice.
  state.data_folder = data.path();
  state.game_folder = data.path() / "jeu";
  frames(state);
  marks = read_landmarks();
  EXPECT_EQ(marks["bouton-jouer"].state, "actif Jouer");
  EXPECT_EQ(vertices_in(c::disabled_fill, marks["bouton-jouer"].rect), 0);
  raised = click(state, "bouton-jouer");
  ASSERT_TRUE(raised);
  EXPECT_EQ(*raised, Intent{intent::Play{}});
  // Drawing and clicking only return the intent; `carry_out` is what acts on it.
  EXPECT_FALSE(state.notices.game_launch.has_value()) << "drawing starts nothing";
  carry_out(*raised, *shell_, state);
  EXPECT_TRUE(state.notices.game_launch.has_value());
}

TEST_F(PanelTest, FailureShowsRetryAndTheDetailsPanel) {
  commun::set_language(Langue::en);
  size = ImVec2(1024, 640);
  AppState state;
  state.data_folder = "/tmp/donnees";
  state.installed_version = maj::VersionNumber{1, 2, 0};
  // The failure keeps a version installed, so the status line adds that the installed version can
  // still be launched.
  state.update_status = status::Failed{"Server unreachable", "Check your connection.", "curl: (7) refused"};
  frames(state);
  auto marks = read_landmarks();
  EXPECT_EQ(marks["bouton-secondaire"].state, "actif Retry");
  EXPECT_EQ(marks["lien-details"].state, "actif Show details");
  EXPECT_EQ(marks["ligne-statut"].state, "Check your connection. You can launch the installed version (1.2.0).");
  EXPECT_FALSE(marks.contains("details-echec"));
  // The title in the error colour.
  EXPECT_GT(vertices_in(c::error_text, marks["titre-statut"].rect), 0);

  // The details link raises no intent; it sets `details_open` on the state directly.
  EXPECT_FALSE(click(state, "lien-details"));
  EXPECT_TRUE(state.details_open);
  frames(state);
  marks = read_landmarks();
  ASSERT_TRUE(marks.contains("details-echec"));
  EXPECT_EQ(marks["lien-details"].state, "actif Hide details");
  // Bottom-left corner 28 from the window's left, 12 above the footer.
  EXPECT_EQ(marks["details-echec"].rect.Min.x, 28);
  // 640 − 112 − 12 = 516: the panel's bottom sits 12 points above a 112-point footer.
  EXPECT_EQ(marks["details-echec"].rect.Max.y, 640 - 112 - 12);
  // At most 560 points wide, plus 40.
  EXPECT_LE(marks["details-echec"].rect.GetWidth(), 560 + 40);
  EXPECT_GT(vertices_in(c::raised, marks["details-echec"].rect), 0);

  // Retry raises the same intent as "check for updates".
  auto raised = click(state, "bouton-secondaire");
  ASSERT_TRUE(raised);
  EXPECT_TRUE(std::holds_alternative<intent::CheckForUpdates>(*raised));
  // The card says the update server cannot be reached.
  EXPECT_TRUE(read_landmarks().contains("texte:carte-jeu:mises-a-jour-valeur"));
}

TEST_F(PanelTest, FreeSpaceIsAskedOffTheWindowThreadOncePerFolderText) {
  size = ImVec2(1280, 760);
  AppState state;
  vmr_tests::RepaintSignal signal;
  state.repaint = signal.handle();
  state.update_status = status::Idle{};
  state.update_plan = plan_of("1.0.0", 3ull << 20);
  state.folder_display_text = "/jeux/un";
  struct Calls {
    std::mutex mutex;
    std::vector<std::pair<std::string, std::thread::id>> asked;
  };
  auto calls = std::make_shared<Calls>();
  // The measure is replaced by one that records each folder and the calling thread, and always
  // answers 5 GiB. `calls` is a shared_ptr, so the record outlives this scope wherever the lambda
  // runs.
  state.free_space.measure = [calls](const std::filesystem::path& folder) {
    std::lock_guard lock(calls->mutex);
    calls->asked.emplace_back(folder.string(), std::this_thread::get_id());
    return std::optional<std::uint64_t>(5ull << 30);
  };
  // Returns a copy taken under the lock, so the checks read a stable list.
  auto asked = [&] {
    std::lock_guard lock(calls->mutex);
    return calls->asked;
  };

  frames(state, 10);
  ASSERT_TRUE(take_free_space_until(signal, state, [&] { return state.free_space.last.has_value(); }));
  frames(state, 10);
  auto marks = read_landmarks();
  // 5 GiB = 5120 MiB, which is at least 1000 MiB, so it shows in GB: 5120 / 1024 = "5,0 Go".
  EXPECT_EQ(marks["place-libre"].state, "Place libre sur ce disque : 5,0 Go");
  auto seen = asked();
  // Twenty frames with the same text must lead to a single measure.
  ASSERT_EQ(seen.size(), 1u) << "once for the text, not at every frame";
  EXPECT_EQ(seen[0].first, "/jeux/un");
  EXPECT_NE(seen[0].second, std::this_thread::get_id()) << "never on the window thread";

  // Another folder typed: asked once more, the last answer shown meanwhile.
  state.folder_display_text = " /jeux/deux ";
  frames(state, 10);
  ASSERT_TRUE(take_free_space_until(
      signal, state, [&] { return state.free_space.last && state.free_space.last->text == "/jeux/deux"; }));
  frames(state, 10);
  seen = asked();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].first, "/jeux/deux");
  EXPECT_NE(seen[1].second, std::this_thread::get_id());
  // The free-space line stays shown across the change of folder.
  EXPECT_TRUE(read_landmarks().contains("place-libre"));
}

TEST_F(PanelTest, RetryWaitsWhileTheLauncherUpdatesItself) {
  size = ImVec2(1280, 760);
  AppState state;
  state.installed_version = maj::VersionNumber{1, 2, 0};
  state.update_status = status::Failed{"Serveur injoignable", "Cliquez sur Réessayer.", ""};
  // The self-update task is occupied, so both Retry and the check button must be disabled.
  vmr_tests::occupy(state.self_update);
  frames(state);
  auto marks = read_landmarks();
  EXPECT_EQ(marks["bouton-secondaire"].state, "inactif Réessayer | Patientez : opération en cours");
  EXPECT_FALSE(click(state, "bouton-secondaire")) << "no update check beside the self-update";
  EXPECT_EQ(read_landmarks()["bouton-rechercher"].state, "inactif Rechercher les mises à jour");

  // Stopping the self-update task makes Retry active again.
  state.self_update.stop();
  frames(state);
  EXPECT_EQ(read_landmarks()["bouton-secondaire"].state, "actif Réessayer");
}

TEST_F(PanelTest, SignedInPlayerSeesTheForThisTimeOnlyNoticeUntilDismissed) {
  const std::string notice =
      std::string("Connecté pour cette fois seulement : ") + kStoreFr +
      " n'a pas pu retenir la connexion. Il faudra vous reconnecter au prochain lancement.";
  // Both window sizes are tried, because the notice must fit inside the status block at each size.
  // A failure and a launch notice are set too, so the block is at its fullest.
  for (ImVec2 window : {ImVec2(1280, 760), ImVec2(1024, 640)}) {
    size = window;
    AppState state;
    state.installed_version = maj::VersionNumber{1, 0, 0};
    state.game_folder = "/tmp";
    state.update_status = status::Failed{"Serveur injoignable", "Cliquez sur Réessayer.", ""};
    state.notices.game_launch = "Le jeu est déjà ouvert.";
    state.account.session = compte::Session{"Aelis", "jeton", "2099-01-01T00:00:00Z"};
    state.account.notice = notice;
    frames(state);
    auto marks = read_landmarks();
    const std::string what = commun::fill("{}x{}", window.x, window.y);
    ASSERT_TRUE(marks.contains("avis-compte")) << what;
    EXPECT_EQ(marks["avis-compte"].state, notice) << what;
    EXPECT_TRUE(inside(marks["avis-compte"].rect, marks["bloc-statut"].rect)) << what;
    EXPECT_TRUE(inside(marks["masquer-avis-compte"].rect, marks["bloc-statut"].rect)) << what;
    EXPECT_GT(check_texts(marks, what), 0);

    // Dismissing raises no intent and clears the account's notice directly, and the notice
    // landmark then disappears.
    EXPECT_FALSE(click(state, "masquer-avis-compte"));
    EXPECT_FALSE(state.account.notice) << what;
    EXPECT_FALSE(read_landmarks().contains("avis-compte")) << what;
  }
  // Signed out, the sign-in card shows the notice: the block does not.
  AppState state;
  // With no session, the notice stays in the state but the block does not draw it.
  state.update_status = status::Idle{};
  state.account.notice = notice;
  frames(state);
  EXPECT_FALSE(read_landmarks().contains("avis-compte"));
}
