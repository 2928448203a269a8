// The reader's tree made by the panels in real toolkit frames (no window):
// what each panel state gives a screen reader in both languages, and the
// reader's requests coming back as the pointer's and the keyboard's effects.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "commun/fenetre_factice.hpp"
#include "commun/gui_sans_fenetre.hpp"
#include "commun/tache_essai.hpp"
#include "interface/actions.hpp"
#include "interface/annonces.hpp"
#include "interface/cadre.hpp"
#include "interface/reducteur.hpp"
#include "theme/accessibilite.hpp"
#include "theme/theme.hpp"

using namespace interface;
using accessibilite::Request;
using accessibilite::Role;
using accessibilite::Snapshot;
using commun::Langue;
namespace st = accessibilite;

namespace {

// The tests check that this password never appears in any node's name, description or value.
constexpr const char* secret_password = "mot-de-passe-tres-secret";

// One fake context and one headless GUI serve the whole suite: they are built in SetUpTestSuite
// and deleted in TearDownTestSuite. Each test draws real launcher frames through them while the
// reader records.
class TreeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The context must exist before the GUI: the GUI's set-up callback captures nothing and
    // reaches the context through the static shell_ to upload textures and to get the data store.
    shell_ = new vmr_tests::FakeContext;
    gui_ = new vmr_tests::HeadlessGui(ImVec2(1280, 760), [](ImGuiIO& io) {
      // The keyboard road, as the launcher sets it up.
      io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
      // Each key index maps to itself, so tests press a key by setting io.KeysDown at KeyMap[key].
      for (int key = 0; key < ImGuiKey_COUNT; ++key) io.KeyMap[key] = key;
      // The theme's filtering argument is ignored; every texture is uploaded with linear
      // filtering.
      auto upload = [](std::span<const unsigned char> rgba, int w, int h, theme::Filtering) -> ImTextureID {
        return reinterpret_cast<ImTextureID>(shell_->upload_texture(rgba, w, h, fenetre::Filtering::linear));
      };
      theme::setup({upload, &shell_->data_store(), {}, std::nullopt});
    });
  }
  static void TearDownTestSuite() {
    delete gui_;
    delete shell_;
  }
  // Runs after every test: it stops the reader and puts French back, so nothing carries over
  // through the shared static GUI.
  void TearDown() override {
    theme::a11y::stop();
    commun::set_language(Langue::fr);
  }

  // One frame drawn while a reader listens; the intent it raised, if any.
  Snapshot frame(AppState& state, std::vector<Request> requests = {}, std::optional<Intent>* raised = nullptr) {
    // Makes the shared context current before NewFrame so that the frame is built in it.
    gui_->make_current();
    ImGui::NewFrame();
    // begin_frame comes before drawing so that the requests reach the widgets while draw_frame
    // runs. end_frame comes after follow_frame and before Render, so the snapshot covers the whole
    // frame.
    theme::a11y::begin_frame("Velmora Online", std::move(requests));
    std::optional<Intent> action = draw_frame(*shell_, state);
    follow_frame(state);
    Snapshot snapshot = theme::a11y::end_frame();
    ImGui::Render();
    ++shell_->frames;
    // The intent is handed back only when the caller gives somewhere to put it; otherwise it is
    // dropped.
    if (raised != nullptr) *raised = std::move(action);
    return snapshot;
  }
  // The same with keys held down during it (indices of io.KeysDown).
  Snapshot frame_with_keys(AppState& state, std::vector<int> keys, bool ctrl_shift,
                           std::optional<Intent>* raised = nullptr) {
    gui_->make_current();
    ImGuiIO& io = ImGui::GetIO();
    // The keys are down for this one frame only and are released afterwards. ctrl_shift sets Ctrl
    // and Shift together. Two calls in a row with no plain frame between them leave the key down
    // across both frames, as far as the toolkit can see.
    for (int key : keys) io.KeysDown[key] = true;
    io.KeyCtrl = io.KeyShift = ctrl_shift;
    Snapshot snapshot = frame(state, {}, raised);
    for (int key : keys) io.KeysDown[key] = false;
    io.KeyCtrl = io.KeyShift = false;
    return snapshot;
  }
  // Draws three frames and returns the fourth, so popups and windows measured on a hidden first
  // frame have settled before anything is checked.
  Snapshot settled(AppState& state) {
    for (int i = 0; i < 3; ++i) frame(state);
    return frame(state);
  }

  static vmr_tests::HeadlessGui* gui_;
  static vmr_tests::FakeContext* shell_;
};
// Set by SetUpTestSuite; null before it runs and left dangling after TearDownTestSuite.
vmr_tests::HeadlessGui* TreeTest::gui_ = nullptr;
vmr_tests::FakeContext* TreeTest::shell_ = nullptr;

// The parse result is dereferenced without a check, so the version string must parse.
maj::UpdatePlan plan_of(std::string version, std::uint64_t zip) {
  maj::UpdatePlan plan;
  plan.version = *maj::parse_version(version);
  plan.manifest.version = version;
  plan.zip_size_known = true;
  plan.zip_size = zip;
  return plan;
}

void game_available(AppState& s) {
  s.update_status = status::Idle{};
  // 1536 << 20 bytes is 1536 MiB, i.e. 1.5 GiB.
  s.update_plan = plan_of("1.0.0", 1536ull << 20);
  s.folder_display_text = "/jeux/Velmora Online";
  // The password is filled in so the tree tests can check that it never reaches a node.
  s.account.password_field = secret_password;
}

void downloading(AppState& s) {
  s.update_plan = plan_of("1.0.0", 1000);
  // The progress is 655 of 1000 and is expected as "65 %", so the fraction is dropped.
  s.update_status = status::Progress{true, 1000, 655};
  vmr_tests::occupy(s.update_events);
}

void failed(AppState& s) {
  s.installed_version = maj::VersionNumber{1, 2, 0};
  // pick resolves the texts in the language current when the setup runs. The test loops therefore
  // call set_language before the setup.
  s.update_status = status::Failed{commun::pick("Serveur injoignable", "Server unreachable"),
                                   commun::pick("Vérifiez votre connexion.", "Check your connection."), "curl: (7)"};
}

void failed_with_details(AppState& s) {
  failed(s);
  s.details_open = true;
}

void signed_in_up_to_date(AppState& s) {
  s.installed_version = maj::VersionNumber{1, 0, 0};
  s.update_status = status::Idle{};
  s.update_plan = plan_of("1.0.0", 1000);
  // The session's token is checked to be absent from every node's name and description.
  s.account.session = compte::Session{"Aelis", "jeton-secret", "2099-01-01T00:00:00Z"};
}

// One node expected in the tree. parent may be any ancestor, not only the direct one. value and
// description are checked only when given, and states lists bits that must all be set, while other
// bits may also be set.
struct Expected {
  const char* id;
  Role role;
  const char* name;
  const char* parent;
  bool enabled = true;
  std::optional<std::string> value = std::nullopt;
  std::optional<std::string> description = std::nullopt;
  std::uint16_t states = 0;  // besides enabled, which `enabled` says
};

// A panel state in one language: the nodes it must show and the ids that must not appear at all.
struct Case {
  const char* what;
  std::function<void(AppState&)> setup;
  Langue language;
  std::vector<Expected> nodes;
  std::vector<const char*> absent;
};

// Lists every node as id, role, name and value, to print when a node cannot be found.
std::string describe(const Snapshot& snapshot) {
  std::string text;
  for (const auto& node : snapshot.nodes) {
    text += commun::fill("  {} {} « {} »{}\n", node.id, accessibilite::role_word(node.role), node.name,
                         node.value ? " = " + *node.value : "");
  }
  return text;
}

}  // namespace

TEST_F(TreeTest, EachPanelStateGivesTheReaderItsNodesInBothLanguages) {
  const std::vector<Case> cases = {
      {"jeu disponible", game_available, Langue::fr,
       {{"bouton-secondaire", Role::button, "Installer", "pied"},
        {"bouton-jouer", Role::button, "Jouer", "pied", false, std::nullopt, "Installez d'abord le jeu"},
        {"titre-statut", Role::static_text, "Jeu disponible", "bloc-statut"},
        {"champ-pseudo", Role::text_field, "Pseudo", "carte-connexion", true, ""},
        {"champ-mot-de-passe", Role::password_field, "Mot de passe", "carte-connexion", true, std::nullopt,
         std::nullopt, st::password},
        {"case-rester-connecte", Role::check_box, "Rester connecté", "carte-connexion", true, std::nullopt,
         std::nullopt, st::checked | st::checkable},
        {"bouton-connexion", Role::button, "Se connecter", "carte-connexion"},
        {"champ-dossier", Role::text_field, "Dossier d'installation", "carte-jeu", true, "/jeux/Velmora Online"},
        {"bouton-parcourir", Role::button, "Parcourir…", "carte-jeu"},
        {"langue-en", Role::button, "English", "carte-jeu"},
        {"langue-fr", Role::static_text, "Français", "carte-jeu", true, std::nullopt, "Langue choisie"},
        {"onglet-nouveautes", Role::button, "Nouveautés", "entete"},
        {"onglet-site", Role::link, "Site", "entete"},
        {"compte-hors-ligne", Role::static_text, "Non connecté", "zone-compte"},
        {"lien-creer-compte", Role::link, "Créer un compte", "carte-connexion"}},
       {"barre-progression", "menu-compte", "details-echec"}},
      {"game available", game_available, Langue::en,
       {{"bouton-secondaire", Role::button, "Install", "pied"},
        {"bouton-jouer", Role::button, "Play", "pied", false, std::nullopt, "Install the game first"},
        {"champ-pseudo", Role::text_field, "Username", "carte-connexion", true, ""},
        {"champ-mot-de-passe", Role::password_field, "Password", "carte-connexion", true, std::nullopt},
        {"bouton-connexion", Role::button, "Sign in", "carte-connexion"},
        {"langue-fr", Role::button, "Français", "carte-jeu"},
        {"langue-en", Role::static_text, "English", "carte-jeu", true, std::nullopt, "Current language"},
        {"compte-hors-ligne", Role::static_text, "Not signed in", "zone-compte"}},
       {}},
      {"téléchargement", downloading, Langue::fr,
       {{"barre-progression", Role::progress_bar, "Téléchargement de la 1.0.0", "bloc-statut", true, "65 %",
         std::nullopt, st::read_only},
        {"bouton-secondaire", Role::button, "Pause", "pied"},
        {"bouton-rechercher", Role::button, "Rechercher les mises à jour", "carte-jeu", false, std::nullopt,
         "Patientez : opération en cours"}},
       {"champ-dossier"}},
      {"downloading", downloading, Langue::en,
       {{"barre-progression", Role::progress_bar, "Downloading of 1.0.0", "bloc-statut", true, "65 %"}}, {}},
      {"échec et détails", failed_with_details, Langue::fr,
       {{"bouton-secondaire", Role::button, "Réessayer", "pied"},
        {"lien-details", Role::button, "Masquer les détails", "bloc-statut", true, std::nullopt, std::nullopt,
         st::expandable | st::expanded},
        {"details-echec", Role::dialog, "Détails techniques", "pied"},
        {"details-detail", Role::static_text, "curl: (7)", "details-echec"},
        {"titre-statut", Role::static_text, "Serveur injoignable", "bloc-statut"}},
       {"barre-progression"}},
      {"failed with details", failed_with_details, Langue::en,
       {{"bouton-secondaire", Role::button, "Retry", "pied"},
        {"lien-details", Role::button, "Hide details", "bloc-statut"},
        {"details-echec", Role::dialog, "Technical details", "pied"}},
       {}},
      {"connecté, à jour", signed_in_up_to_date, Langue::fr,
       {{"menu-compte", Role::button, "Aelis · menu du compte", "zone-compte", true, std::nullopt, std::nullopt,
         st::expandable},
        {"bouton-jouer", Role::button, "Jouer", "pied"},
        {"titre-statut", Role::static_text, "Le jeu est à jour", "bloc-statut"},
        {"bouton-changer-dossier", Role::button, "Changer de dossier", "carte-jeu"}},
       {"champ-pseudo", "champ-mot-de-passe", "bouton-connexion", "bouton-secondaire"}},
      {"signed in, up to date", signed_in_up_to_date, Langue::en,
       {{"menu-compte", Role::button, "Aelis · account menu", "zone-compte"},
        {"bouton-jouer", Role::button, "Play", "pied"},
        {"carte-jeu", Role::group, "Game", "fenetre"}},
       {"carte-connexion"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    commun::set_language(c.language);
    AppState state;
    c.setup(state);
    // Every case starts from a fresh state, so the settling frames also let the window appear.
    const Snapshot snapshot = settled(state);
    ASSERT_FALSE(snapshot.nodes.empty());
    // Node 0 is the window, named by the title given to begin_frame.
    EXPECT_EQ(snapshot.nodes[0].role, Role::window);
    EXPECT_EQ(snapshot.nodes[0].name, "Velmora Online");
    for (const Expected& e : c.nodes) {
      SCOPED_TRACE(e.id);
      const st::Node* node = snapshot.find(e.id);
      ASSERT_NE(node, nullptr) << describe(snapshot);
      EXPECT_EQ(node->role, e.role);
      EXPECT_EQ(node->name, e.name);
      EXPECT_EQ(node->has(st::enabled), e.enabled);
      if (e.value) {
        EXPECT_EQ(node->value, e.value);
      }
      // A password field never exposes a value, whatever the case expects.
      if (e.role == Role::password_field) {
        EXPECT_FALSE(node->value.has_value());
      }
      if (e.description) {
        EXPECT_EQ(node->description, *e.description);
      }
      // Only the expected bits are masked out and compared, so extra states do not fail the check.
      EXPECT_EQ(node->states & e.states, e.states) << node->states;
      // The group that holds it, wherever it sits below.
      bool held = false;
      // Walks up from the node's parent until a negative index ends the chain, stopping at the
      // first ancestor with the expected id; the node itself is not counted.
      for (int at = node->parent; at >= 0 && !held; at = snapshot.nodes[static_cast<std::size_t>(at)].parent) {
        held = snapshot.nodes[static_cast<std::size_t>(at)].id == e.parent;
      }
      EXPECT_TRUE(held) << "not under " << e.parent;
    }
    // These ids must be missing from the whole snapshot, not only from one group.
    for (const char* id : c.absent) EXPECT_EQ(snapshot.find(id), nullptr) << id;
  }
}

// Runs all four panel states in both languages.
TEST_F(TreeTest, EveryNodeHasAnIdAndEveryControlANameWithinTheWindowAndNoSecretShows) {
  for (const auto& setup : std::vector<std::function<void(AppState&)>>{game_available, downloading, failed_with_details,
                                                                      signed_in_up_to_date}) {
    for (Langue language : {Langue::fr, Langue::en}) {
      commun::set_language(language);
      AppState state;
      setup(state);
      // The password is set after every setup, including those that did not fill it, so the
      // secrecy check always has something to find.
      state.account.password_field = secret_password;
      const Snapshot snapshot = settled(state);
      const st::Rect window = snapshot.nodes[0].rect;
      // The window's rectangle is the whole 1280×760 display given to the headless GUI.
      EXPECT_EQ(window, (st::Rect{0, 0, 1280, 760}));
      std::set<std::string> ids;
      for (std::size_t i = 0; i < snapshot.nodes.size(); ++i) {
        const st::Node& node = snapshot.nodes[i];
        SCOPED_TRACE(node.id);
        EXPECT_FALSE(node.id.empty()) << describe(snapshot);
        // insert reports false when the id is already in the set, which catches two nodes sharing
        // an id.
        EXPECT_TRUE(ids.insert(node.id).second) << "twice";
        // Only a static text with no actions may be left unnamed.
        if (node.actions != 0 || node.role != Role::static_text) {
        EXPECT_FALSE(node.name.empty());
      }
        EXPECT_GE(node.rect.x0, window.x0);
        EXPECT_GE(node.rect.y0, window.y0);
        EXPECT_LE(node.rect.x1, window.x1);
        EXPECT_LE(node.rect.y1, window.y1);
        // The name and the description are searched for both the password and the token; the value
        // is searched for the password only.
        for (const std::string* text : {&node.name, &node.description}) {
          EXPECT_EQ(text->find(secret_password), std::string::npos);
          EXPECT_EQ(text->find("jeton-secret"), std::string::npos);
        }
        if (node.value) {
        EXPECT_EQ(node.value->find(secret_password), std::string::npos);
      }
        // The tree is consistent: each child knows its parent.
        for (int child : node.children) EXPECT_EQ(snapshot.nodes[static_cast<std::size_t>(child)].parent, int(i));
      }
    }
  }
}

TEST_F(TreeTest, ARequestDoesWhatTheClickTheTypingOrTheTabWould) {
  AppState state;
  game_available(state);
  state.account.password_field.clear();
  Snapshot seen = settled(state);

  // Runs one frame with this single request, keeps its snapshot in seen and returns the intent it
  // raised.
  auto ask = [&](Request request) {
    std::optional<Intent> raised;
    seen = frame(state, {std::move(request)}, &raised);
    return raised;
  };
  EXPECT_EQ(ask({Request::Kind::invoke, "bouton-secondaire", {}}), Intent(intent::InstallOrUpdate{}));
  // A disabled button answers an invoke with no intent.
  EXPECT_EQ(ask({Request::Kind::invoke, "bouton-jouer", {}}), std::nullopt) << "disabled: nothing";
  EXPECT_EQ(ask({Request::Kind::invoke, "langue-en", {}}), Intent(intent::SetLanguage{Langue::en}));
  EXPECT_EQ(ask({Request::Kind::invoke, "bouton-parcourir", {}}), Intent(intent::ChooseFolder{}));
  // A request naming an id not in the tree is ignored without error.
  EXPECT_EQ(ask({Request::Kind::invoke, "inconnu", {}}), std::nullopt);

  // Setting a field's value writes to the state and raises no intent; the same frame's snapshot
  // already shows the new value.
  EXPECT_EQ(ask({Request::Kind::set_value, "champ-pseudo", "Aelis"}), std::nullopt);
  EXPECT_EQ(state.account.pseudo_field, "Aelis");
  EXPECT_EQ(seen.find("champ-pseudo")->value, "Aelis");
  // Within the field's limit, as typing is.
  ask({Request::Kind::set_value, "champ-mot-de-passe", std::string(300, 'x')});
  EXPECT_EQ(state.account.password_field, std::string(200, 'x'));
  EXPECT_FALSE(seen.find("champ-mot-de-passe")->value.has_value());
  ask({Request::Kind::set_value, "champ-dossier", "/ailleurs"});
  EXPECT_EQ(state.folder_display_text, "/ailleurs");

  // Invoking the check box flips the state without an intent. The checked bit is then read from a
  // frame drawn after the flip.
  const bool ticked = state.account.stay_signed_in;
  ask({Request::Kind::invoke, "case-rester-connecte", {}});
  EXPECT_NE(state.account.stay_signed_in, ticked);
  seen = frame(state);
  EXPECT_EQ(seen.find("case-rester-connecte")->has(st::checked), state.account.stay_signed_in);

  EXPECT_EQ(ask({Request::Kind::invoke, "bouton-connexion", {}}), Intent(intent::SignIn{}));

  // Focus is checked on a frame after the request, through both the snapshot's focused index and
  // the node's focused state.
  ask({Request::Kind::focus, "bouton-connexion", {}});
  seen = frame(state);
  ASSERT_GE(seen.focused, 0);
  EXPECT_EQ(seen.nodes[static_cast<std::size_t>(seen.focused)].id, "bouton-connexion");
  EXPECT_TRUE(seen.find("bouton-connexion")->has(st::focused));
}

// A reader who opens the account menu or the failure's details lands in it,
// and comes back to what opened it once it closed.
TEST_F(TreeTest, OpeningAMenuOrThePanelMovesTheFocusInAndClosingBringsItBack) {
  // Each case gives the node that opens a group, the group that appears, and the node in it that
  // must take the focus. The closing is either a request or, when absent, the Escape key;
  // closing_raises says whether the closing raises an intent.
  struct FocusCase {
    const char* what;
    std::function<void(AppState&)> setup;
    const char* opener;
    const char* opened;  // the group that appears
    const char* inside;  // its node that takes the focus
    std::optional<Request> closing;  // none: Escape
    bool closing_raises;
  };
  const std::vector<FocusCase> cases = {
      {"menu du compte", signed_in_up_to_date, "menu-compte", "menu-compte-ouvert", "bouton-mon-compte",
       Request{Request::Kind::invoke, "bouton-mon-compte", {}}, true},
      {"détails fermés par le lien", failed, "lien-details", "details-echec", "details-detail",
       Request{Request::Kind::invoke, "lien-details", {}}, false},
      {"détails fermés par Échap", failed, "lien-details", "details-echec", "details-detail", std::nullopt, false},
  };
  for (const FocusCase& c : cases) {
    SCOPED_TRACE(c.what);
    AppState state;
    c.setup(state);
    Snapshot seen = settled(state);
    auto focused = [&] {
      return seen.focused < 0 ? std::string("aucun") : seen.nodes[static_cast<std::size_t>(seen.focused)].id;
    };
    ASSERT_EQ(seen.find(c.opened), nullptr);
    // After the opener is invoked, three more frames let the group appear and the focus move into
    // it.
    seen = frame(state, {{Request::Kind::invoke, c.opener, {}}});
    for (int i = 0; i < 3; ++i) seen = frame(state);
    ASSERT_NE(seen.find(c.opened), nullptr);
    EXPECT_EQ(focused(), c.inside);
    EXPECT_TRUE(seen.find(c.inside)->has(st::focused));
    std::optional<Intent> raised;
    if (c.closing) {
      seen = frame(state, {*c.closing}, &raised);
    } else {
      // Escape is pressed for one frame through its KeyMap index.
      seen = frame_with_keys(state, {ImGui::GetIO().KeyMap[ImGuiKey_Escape]}, false, &raised);
    }
    // Of these cases, only the account menu's item raises an intent when it closes the menu.
    EXPECT_EQ(raised.has_value(), c.closing_raises);
    for (int i = 0; i < 3; ++i) seen = frame(state);
    EXPECT_EQ(seen.find(c.opened), nullptr);
    // Once the group has gone, the focus is back on the node that opened it.
    EXPECT_EQ(focused(), c.opener);
  }
}

// Ctrl+Shift+P takes the intent's road; each request is said once.
TEST_F(TreeTest, TheProgressShortcutRaisesItsIntentAndTheAnnouncerSaysItOnce) {
  AppState state;
  downloading(state);
  settled(state);
  Announcer announcer;
  const auto now = maintenance::MonotonicTime::clock::now();
  EXPECT_TRUE(announcer.follow(announced_facts(state, now)).empty());

  // The key index is the A key's index in the map plus 15, the distance from 'A' to 'P'.
  const int p = ImGui::GetIO().KeyMap[ImGuiKey_A] + ('P' - 'A');
  std::optional<Intent> raised;
  frame_with_keys(state, {p}, false, &raised);
  // P alone raises nothing. The plain frame that follows releases the key, so the Ctrl+Shift press
  // after it is a new press.
  EXPECT_EQ(raised, std::nullopt) << "P alone is no request";
  frame(state);
  frame_with_keys(state, {p}, true, &raised);
  ASSERT_EQ(raised, Intent(intent::AnnounceProgress{}));
  // Carrying out the intent is what the announcer later picks up: its next follow says the
  // progress text once, and the follow after that says nothing.
  carry_out(*raised, *shell_, state, {});
  // No plain frame comes between the two presses, so the key is still down and raises no second
  // intent.
  frame_with_keys(state, {p}, true, &raised);
  EXPECT_EQ(raised, std::nullopt) << "a key held down asks once";
  EXPECT_EQ(announcer.follow(announced_facts(state, now)),
            std::vector<std::string>{"Téléchargement de la 1.0.0 : 65 %"});
  EXPECT_TRUE(announcer.follow(announced_facts(state, now)).empty());
}

// After stop, recording is off and a frame drawn without begin_frame gives an empty snapshot.
TEST_F(TreeTest, NothingIsRecordedNorTakenWhileNobodyListens) {
  AppState state;
  game_available(state);
  settled(state);
  theme::a11y::stop();
  EXPECT_FALSE(theme::a11y::recording());
  gui_->make_current();
  ImGui::NewFrame();
  draw_frame(*shell_, state);
  EXPECT_TRUE(theme::a11y::end_frame().nodes.empty());
  ImGui::Render();
  // A request made before the reader left names nothing any more.
  theme::a11y::begin_frame("Velmora Online", {{Request::Kind::invoke, "bouton-secondaire", {}}});
  gui_->make_current();
  ImGui::NewFrame();
  EXPECT_EQ(draw_frame(*shell_, state), std::nullopt);
  theme::a11y::end_frame();
  ImGui::Render();
}
