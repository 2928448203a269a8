// The header, the news column and the right column's cards drawn in real
// toolkit frames without a window: the launcher's own panels over the theme,
// read back through the landmarks they record, with the pointer and keyboard
// given to the toolkit as a backend would.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <imgui.h>
#include <imgui_internal.h>

#include "commun/fenetre_factice.hpp"
#include "commun/gui_sans_fenetre.hpp"
#include "commun/tache_essai.hpp"
#include "commun/journal_capture.hpp"
#include "commun/polices_echelle.hpp"
#include "commun/reperes_lus.hpp"
#include "commun/utf8.hpp"
#include "interface/launcher.hpp"
#include "interface/cadre.hpp"
#include "interface/panneaux.hpp"
#include "interface/reperes.hpp"
#include "theme/champ_texte.hpp"
#include "theme/theme.hpp"

#include "commun/magasin_identifiants.hpp"

using vmr_tests::kStoreEn;
using vmr_tests::kStoreFr;


using namespace interface;
using commun::Langue;

namespace {

using vmr_tests::FakeContext;

// The landmarks are switched on by the environment before anything reads it.
const std::filesystem::path landmarks_file = vmr_tests::switch_landmarks_on("vmr-panneaux-");

using vmr_tests::Landmark;
using vmr_tests::Landmarks;

// The landmarks come from the file switched on at load, and are read only after
// landmarks::end_frame has written the frame's entries.
Landmarks read_landmarks() { return vmr_tests::read_landmarks(landmarks_file); }

// Stands in for the system clipboard. The toolkit reads and writes it through the two functions
// set up below, and tests fill it before sending ctrl+V.
std::string clipboard;
const char* get_clipboard(void*) { return clipboard.c_str(); }
void set_clipboard(void*, const char* text) { clipboard = text; }

// One toolkit context is built for the whole suite and cannot be copied. Every test drives it
// through frame, click and key, so what one test leaves in it can reach the next.
class Gui {
 public:
  Gui()
      : gui_(ImVec2(1280, 760), [this](ImGuiIO& io) {
          // Toolkit keys map to slots 1, 2 and 3 of KeysDown. The tests' key(state, 1) is Enter, 2
          // is V (a paste when ctrl is held) and 3 is Backspace.
          io.KeyMap[ImGuiKey_Enter] = 1;
          io.KeyMap[ImGuiKey_V] = 2;
          io.KeyMap[ImGuiKey_Backspace] = 3;
          io.GetClipboardTextFn = get_clipboard;
          io.SetClipboardTextFn = set_clipboard;
          auto upload = [this](std::span<const unsigned char> rgba, int w, int h, theme::Filtering) -> ImTextureID {
            return reinterpret_cast<ImTextureID>(shell.upload_texture(rgba, w, h, fenetre::Filtering::linear));
          };
          fonts_built = theme::setup({upload, &shell.data_store(), {}, std::nullopt}).fonts_built;
        }) {}
  // Rebuilds the fonts at another display scale on this context. The test that loops over scales
  // calls it with 1 at its end, so later tests draw at the usual size.
  bool bake_at(float scale) {
    gui_.make_current();
    return vmr_tests::bake_fonts_at(scale);
  }
  Gui(const Gui&) = delete;
  Gui& operator=(const Gui&) = delete;

  // One frame of the launcher's own panels, then what it raised carried out
  // as the launcher does; the landmarks it wrote.
  Landmarks frame(AppState& state, ImVec2 size) {
    // Order matters here. NewFrame must follow the size change, the raised intent is carried out
    // only after Render, and end_frame must run before the file is read, so the landmarks returned
    // belong to the frame just drawn.
    gui_.make_current();
    ImGui::GetIO().DisplaySize = size;
    ImGui::NewFrame();
    std::optional<Intent> raised = draw_frame(shell, state);
    ImGui::Render();
    // The intent is acted on as the launcher would act, so state changes such as a new tab, an
    // opened page or a sign-out show up in the next frame.
    if (raised) carry_out(*raised, shell, state);
    ++shell.frames;
    landmarks::end_frame();
    return read_landmarks();
  }
  // Two frames: the toolkit sizes its windows from what the previous one drew.
  Landmarks frames(AppState& state, ImVec2 size) {
    // The first frame's landmarks are thrown away because window sizes only settle in the second.
    frame(state, size);
    return frame(state, size);
  }
  // A press and a release in the middle of `rect`, each its own frame.
  Landmarks click(AppState& state, const ImRect& rect, ImVec2 size) {
    // The pointer moves one frame before the press, so the widget is hovered when the button goes
    // down. The release is followed by two frames, so the landmarks returned show the state after
    // the click has been acted on.
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = rect.GetCenter();
    frame(state, size);
    io.MouseDown[0] = true;
    frame(state, size);
    io.MouseDown[0] = false;
    return frames(state, size);
  }
  // Pass ctrl = true for shortcuts such as slot 2 (ctrl+V). The key is held for one frame and
  // released in the next, and ctrl is cleared with it, so no key stays down into later frames.
  void key(AppState& state, int index, ImVec2 size, bool ctrl = false) {
    ImGuiIO& io = ImGui::GetIO();
    io.KeyCtrl = ctrl;
    io.KeysDown[index] = true;
    frame(state, size);
    io.KeysDown[index] = false;
    io.KeyCtrl = false;
    frame(state, size);
  }

  FakeContext shell;
  bool fonts_built = false;

 private:
  vmr_tests::HeadlessGui gui_;  // last: its set-up uses the two above
};

// A post whose category follows note. Its link is built from the id, so tests can tell which post
// a click opened.
actus::Article post(std::uint64_t id, std::string title, bool note = false) {
  actus::Article a;
  a.id = id;
  a.titre = std::move(title);
  a.extrait = "Un extrait de la nouvelle, assez long pour tenir sur plusieurs lignes dans la colonne.";
  a.date = "2025-03-20";
  a.lien = "https://velmora-online.example/2025/03/20/article-" + std::to_string(id) + "/";
  a.categorie = note ? "Notes de mise à jour" : "Actualités";
  a.estNote = note;
  return a;
}

// The credential store is the platform edge; signing out only erases.
class MemoryStore final : public compte::CredentialStore {
 public:
  // Reading finds nothing, and writing and removing always succeed, so a sign-out through this
  // store ends with no notice.
  std::expected<std::optional<plateforme::Credential>, std::string> read(const std::string&) override {
    return std::nullopt;
  }
  std::expected<void, std::string> write(const std::string&, const plateforme::Credential&) override { return {}; }
  std::expected<void, std::string> remove(const std::string&) override { return {}; }
};

// A store that refuses to erase: the record stays, or was never there.
class RefusingStore final : public compte::CredentialStore {
 public:
  // remove always fails. read returns a record only when keeps_record is set, and that choice
  // decides whether the failed erase is reported.
  explicit RefusingStore(bool keeps_record) : keeps_record_(keeps_record) {}
  std::expected<std::optional<plateforme::Credential>, std::string> read(const std::string&) override {
    if (!keeps_record_) return std::nullopt;
    return plateforme::Credential{"demo", plateforme::Bytes{'{', '}'}};
  }
  std::expected<void, std::string> write(const std::string&, const plateforme::Credential&) override { return {}; }
  std::expected<void, std::string> remove(const std::string&) override {
    return std::unexpected(std::string("accès refusé"));
  }

 private:
  bool keeps_record_;
};

// Each edge gets half a point of slack, so rounding of text and widget positions does not fail a
// containment check.
bool inside(const ImRect& inner, const ImRect& outer) {
  return inner.Min.x >= outer.Min.x - 0.5f && inner.Max.x <= outer.Max.x + 0.5f && inner.Min.y >= outer.Min.y - 0.5f &&
         inner.Max.y <= outer.Max.y + 0.5f;
}
// Only the horizontal edges are compared, for content that is allowed to run below its column.
bool inside_x(const ImRect& inner, const ImRect& outer) {
  return inner.Min.x >= outer.Min.x - 0.5f && inner.Max.x <= outer.Max.x + 0.5f;
}

class PanelTest : public ::testing::Test {
 protected:
  // The toolkit and fonts are set up once for the whole suite and shared by every test. The
  // landmark file is deleted only after the last test.
  static void SetUpTestSuite() { gui_ = new Gui(); }
  static void TearDownTestSuite() {
    delete gui_;
    gui_ = nullptr;
    std::filesystem::remove(landmarks_file);
  }
  // Each test starts in French, with no update running and 0.7.0 installed. TearDown puts French
  // back because several tests switch language on the shared context.
  void SetUp() override {
    commun::set_language(Langue::fr);
    state.update_status = status::Idle{};
    state.installed_version = maj::VersionNumber{0, 7, 0};
  }
  void TearDown() override { commun::set_language(Langue::fr); }

  // The token and expiry are fixed, and the expiry lies far ahead so the session counts as
  // current.
  void sign_in_as(std::string player_name) {
    state.account.session = compte::Session{std::move(player_name), "jeton", "2099-01-01T00:00:00Z"};
  }
  // A status event carrying only the community part: an invitation link and an optional member
  // count.
  void community(std::optional<std::uint64_t> members) {
    maintenance::ServerStatus status;
    status.community = maintenance::Community{"https://discord.gg/velmora", members, std::nullopt};
    state.status.apply(maintenance::StatusEvent{status});
  }

  static Gui* gui_;
  AppState state;
};
Gui* PanelTest::gui_ = nullptr;

// At large the column is in full mode. At normal and small it is compact, which shows in a 44-high
// sign-in button at large and a 38-high one at normal.
const ImVec2 large(1280, 900);
const ImVec2 normal(1280, 760);
const ImVec2 small(1024, 640);

}  // namespace

TEST_F(PanelTest, SignInCardInEachState) {
  ASSERT_TRUE(gui_->fonts_built);
  state.account.pseudo_field = "demo";
  // Landmark states hold the field's activity and its text, or vide when it is empty.
  Landmarks l = gui_->frames(state, large);
  ASSERT_TRUE(l.count("champ-pseudo"));
  EXPECT_EQ(l["champ-pseudo"].state, "actif demo");
  EXPECT_EQ(l["champ-mot-de-passe"].state, "actif vide");
  EXPECT_EQ(l["bouton-connexion"].state, "actif");
  EXPECT_FALSE(l.count("connexion-en-cours"));
  EXPECT_EQ(l["compte-hors-ligne"].state, "Non connecté");
  EXPECT_FALSE(l.count("menu-compte"));
  // Outside compact mode the box sits above a 44-high button.
  EXPECT_LT(l["case-rester-connecte"].rect.Max.y, l["bouton-connexion"].rect.Min.y);
  EXPECT_FLOAT_EQ(l["bouton-connexion"].rect.GetHeight(), 44);
  EXPECT_LT(l["champ-pseudo"].rect.Max.y, l["champ-mot-de-passe"].rect.Min.y);

  // Each field's error under its own field.
  state.account.error = compte::SignInError{"Choisissez un pseudo.", compte::FormField::player_name};
  // A player-name error must sit between the two fields, and no password error is recorded at the
  // same time.
  l = gui_->frames(state, large);
  ASSERT_TRUE(l.count("erreur-pseudo"));
  EXPECT_EQ(l["erreur-pseudo"].state, "Choisissez un pseudo.");
  EXPECT_GT(l["erreur-pseudo"].rect.Min.y, l["champ-pseudo"].rect.Max.y);
  EXPECT_LT(l["erreur-pseudo"].rect.Max.y, l["champ-mot-de-passe"].rect.Min.y);
  EXPECT_FALSE(l.count("erreur-mot-de-passe"));

  state.account.error = compte::SignInError{"Le mot de passe doit faire au moins 8 caractères.",
                                            compte::FormField::password};
  l = gui_->frames(state, large);
  ASSERT_TRUE(l.count("erreur-mot-de-passe"));
  EXPECT_GT(l["erreur-mot-de-passe"].rect.Min.y, l["champ-mot-de-passe"].rect.Max.y);
  EXPECT_LT(l["erreur-mot-de-passe"].rect.Max.y, l["bouton-connexion"].rect.Min.y);
  EXPECT_FALSE(l.count("erreur-pseudo"));

  state.account.error = compte::SignInError{"Serveur injoignable. Vérifiez votre connexion internet, puis réessayez.",
                                            compte::FormField::form};
  // A form-wide error goes under the button and must stay within the column's width however long
  // it is.
  l = gui_->frames(state, large);
  ASSERT_TRUE(l.count("erreur-formulaire"));
  EXPECT_GT(l["erreur-formulaire"].rect.Min.y, l["bouton-connexion"].rect.Max.y);
  EXPECT_TRUE(inside_x(l["erreur-formulaire"].rect, l["colonne"].rect));
  state.account.error.reset();

  // Waiting list: the gold box with its link; refused: no link.
  state.account.account_state = net::AccountState::waiting_list;
  l = gui_->frames(state, large);
  EXPECT_EQ(l["boite-etat-compte"].state, "attente");
  ASSERT_TRUE(l.count("lien-mon-compte-etat"));
  EXPECT_TRUE(inside(l["lien-mon-compte-etat"].rect, l["boite-etat-compte"].rect));
  state.account.account_state = net::AccountState::refused;
  l = gui_->frames(state, large);
  EXPECT_EQ(l["boite-etat-compte"].state, "refuse");
  EXPECT_FALSE(l.count("lien-mon-compte-etat"));
  state.account.account_state.reset();

  // The expired-session notice, under the form.
  state.account.notice = "Session expirée : reconnectez-vous.";
  l = gui_->frames(state, large);
  EXPECT_EQ(l["avis-connexion"].state, "Session expirée : reconnectez-vous.");
  EXPECT_GT(l["avis-connexion"].rect.Min.y, l["bouton-connexion"].rect.Max.y);
  EXPECT_LT(l["avis-connexion"].rect.Max.y, l["lien-creer-compte"].rect.Min.y);
  state.account.notice.reset();

  // A sign-in running: the block is inert, a spinner follows the button.
  vmr_tests::occupy(state.sign_in);
  // With the sign-in task busy until the stop() below, the fields and the button go inactive and a
  // spinner landmark appears to the right of the button.
  l = gui_->frames(state, large);
  EXPECT_EQ(l["bouton-connexion"].state, "inactif");
  EXPECT_EQ(l["champ-pseudo"].state, "inactif demo");
  ASSERT_TRUE(l.count("connexion-en-cours"));
  EXPECT_GE(l["connexion-en-cours"].rect.Min.x, l["bouton-connexion"].rect.Max.x);
  // A click on the button then starts nothing and keeps the password.
  state.account.password_field = "un-mot-de-passe";
  // A click on the inactive button starts no second sign-in, so the password is neither cleared
  // nor checked.
  gui_->click(state, l["bouton-connexion"].rect, large);
  EXPECT_EQ(state.account.password_field, "un-mot-de-passe");
  EXPECT_FALSE(state.account.error.has_value());
  state.sign_in.stop();
  state.account.password_field.clear();

  // Signed in: no card; the header shows the name and the initial.
  sign_in_as("ßeta");
  // The avatar's initial is the full upper case of the first character, so ß becomes two letters.
  l = gui_->frames(state, large);
  EXPECT_FALSE(l.count("champ-pseudo"));
  EXPECT_EQ(l["menu-compte"].state, "ßeta");
  EXPECT_EQ(l["avatar"].state, "SS");
  EXPECT_FALSE(l.count("compte-hors-ligne"));
}

TEST_F(PanelTest, CompactCardPutsTheBoxNextToTheButton) {
  Landmarks l = gui_->frames(state, normal);
  ASSERT_TRUE(l.count("bouton-connexion"));
  const ImRect button = l["bouton-connexion"].rect;
  const ImRect box = l["case-rester-connecte"].rect;
  EXPECT_FLOAT_EQ(button.GetHeight(), 38);
  EXPECT_GT(box.Min.x, button.Max.x);
  EXPECT_LT(box.Min.y, button.Max.y);
  EXPECT_GT(box.Max.y, button.Min.y);
}

TEST_F(PanelTest, SignInButtonStepsBackWhileInstallIsPrimary) {
  // The style shows in the button's label colour: dark on gold when primary.
  // Only the sign-in button's own vertices count: Install is gold too.
  auto label_on_gold = [&](const Landmarks& marks) {
    // Counts only the dark label vertices that fall within the sign-in button. The install button
    // uses gold too and would otherwise be counted.
    const ImRect button = marks.at("bouton-connexion").rect;
    ImDrawData* data = ImGui::GetDrawData();
    int count = 0;
    for (int i = 0; i < data->CmdListsCount; ++i)
      for (const ImDrawVert& v : data->CmdLists[i]->VtxBuffer)
        if (v.col == theme::colours::on_gold.u32() && button.Contains(v.pos)) ++count;
    return count;
  };
  // The install button exists once a check has given the published version.
  state.update_plan.emplace();
  state.update_plan->version = maj::VersionNumber{0, 7, 0};
  state.installed_version.reset();
  // With no installed version, installing comes first, so the sign-in button is not drawn gold.
  // Once the installed version equals the published 0.7.0 it becomes the primary button.
  EXPECT_EQ(label_on_gold(gui_->frames(state, large)), 0);
  state.installed_version = maj::VersionNumber{0, 7, 0};
  EXPECT_GT(label_on_gold(gui_->frames(state, large)), 0);
}

TEST_F(PanelTest, EnterSubmitsFromThePasswordFieldOnly) {
  Landmarks l = gui_->frames(state, large);
  // Enter in the username field: nothing.
  state.account.pseudo_field = "demo";
  gui_->click(state, l["champ-pseudo"].rect, large);
  // Slot 1 is Enter. In the player-name field it neither checks the form nor starts a sign-in.
  gui_->key(state, 1, large);
  EXPECT_FALSE(state.account.error.has_value());
  EXPECT_FALSE(state.sign_in.running());
  // Enter in the password field: the form is checked (too short here, so
  // nothing is sent and the error goes under the password field).
  gui_->click(state, l["champ-mot-de-passe"].rect, large);
  // Typed characters are taken in during the next frame, so a frame has to run before the field
  // holds them.
  ImGui::GetIO().AddInputCharactersUTF8("court");
  gui_->frame(state, large);
  EXPECT_EQ(state.account.password_field, "court");
  gui_->key(state, 1, large);
  ASSERT_TRUE(state.account.error.has_value());
  EXPECT_EQ(state.account.error->field, compte::FormField::password);
  EXPECT_FALSE(state.sign_in.running());
  EXPECT_EQ(state.account.password_field, "court");  // only a started sign-in empties it
}

TEST_F(PanelTest, FieldsNeverHoldMoreThanTheirLimit) {
  Landmarks l = gui_->frames(state, large);
  gui_->click(state, l["champ-pseudo"].rect, large);
  std::string typed;
  // Each é takes two bytes, yet the limit of 40 counts characters: 45 typed leave 40.
  for (int i = 0; i < 45; ++i) typed += "é";
  ImGui::GetIO().AddInputCharactersUTF8(typed.c_str());
  gui_->frame(state, large);
  EXPECT_EQ(commun::count_characters(state.account.pseudo_field), 40u);

  // A paste over the limit keeps its beginning up to the limit.
  gui_->key(state, 3, large);  // one character less
  clipboard = "abcdefghij";
  gui_->key(state, 2, large, true);
  EXPECT_EQ(commun::count_characters(state.account.pseudo_field), 40u);
  EXPECT_EQ(state.account.pseudo_field.substr(state.account.pseudo_field.size() - 1), "a");

  gui_->click(state, l["champ-mot-de-passe"].rect, large);
  clipboard.assign(300, 'x');
  // 300 pasted bytes are cut to 200 in the password field.
  gui_->key(state, 2, large, true);
  EXPECT_EQ(state.account.password_field.size(), 200u);

  // A text set beforehand is cut at the limit too.
  state.account.pseudo_field.assign(60, 'z');
  // Text put into the state without typing is cut at the same 40 during the next frame.
  gui_->frames(state, large);
  EXPECT_EQ(state.account.pseudo_field.size(), 40u);
  EXPECT_EQ(theme::limit_characters("aéb", 2), "aé");
}

TEST_F(PanelTest, NewsColumnByStateAndPostCount) {
  struct Case {
    const char* what;
    NewsState news_state;
    int posts;
    NewsTab tab;
    std::string featured;
    int cards;
    bool offline;
  } cases[] = {
      {"chargement", NewsState::loading, 0, NewsTab::news, "Bienvenue dans Velmora", 0, false},
      {"terminé sans article", NewsState::done, 0, NewsTab::news, "Bienvenue dans Velmora", 0, false},
      {"échec sans cache", NewsState::failed, 0, NewsTab::news, "Bienvenue dans Velmora", 0, false},
      {"échec avec cache", NewsState::failed, 4, NewsTab::news, "Titre 1", 3, true},
      {"un article", NewsState::done, 1, NewsTab::news, "Titre 1", 0, false},
      {"quatre articles", NewsState::done, 4, NewsTab::news, "Titre 1", 3, false},
      {"cinq articles", NewsState::done, 5, NewsTab::news, "Titre 1", 3, false},
      {"notes sans note", NewsState::done, 4, NewsTab::patch_notes, "Bienvenue dans Velmora", 0, false},
  };
  for (const auto& k : cases) {
    state.news.clear();
    // The first post shown takes the featured place and up to three more become cards. So four and
    // five posts both give three cards, and a single post gives none, which the no-card landmark
    // records.
    for (int i = 1; i <= k.posts; ++i) state.news.push_back(post(i, "Titre " + std::to_string(i)));
    state.news_state = k.news_state;
    state.news_tab = k.tab;
    Landmarks l = gui_->frames(state, large);
    EXPECT_EQ(l["actu-une"].state, k.featured) << k.what;
    for (int i = 1; i <= 4; ++i) {
      EXPECT_EQ(l.count("actu-carte-" + std::to_string(i)) == 1, i <= k.cards) << k.what << " carte " << i;
    }
    EXPECT_EQ(l.count("actus-aucune-carte") == 1, k.cards == 0) << k.what;
    // Only a failed fetch that still has posts to show marks the column offline.
    EXPECT_EQ(l.count("hors-ligne") == 1, k.offline) << k.what;
    EXPECT_TRUE(inside(l["bouton-lire-la-suite"].rect, l["actu-une"].rect)) << k.what;
    // Without a post, the excerpt says where the news are.
    if (k.featured == "Bienvenue dans Velmora") {
      // On the patch-notes tab with no notes the excerpt is the done-state text, whatever the
      // fetch state is.
      const auto shown = k.tab == NewsTab::patch_notes ? NewsState::done : k.news_state;
      const char* expected = shown == NewsState::loading ? "Chargement des nouveautés…"
                             : shown == NewsState::done
                                 ? "Aucune nouveauté pour l'instant : suivez le jeu sur son site."
                                 : "Les nouveautés du jeu s'afficheront ici dès que le site sera joignable.";
      EXPECT_EQ(l["actu-une-extrait"].state, expected) << k.what;
    }
  }
}

// Pictures cover their strip through cover_crop with each place's focus: the
// background picture for a post without one (focus x 0.15, 0.55, 0.9 by
// position, y 0.4), the post's own picture with (0.5, 0.3).
TEST_F(PanelTest, CardPicturesAreCroppedWithTheirFocus) {
  // Made-up texture ids that are never uploaded. They only let the draw commands that use each
  // picture be told apart.
  const auto background = reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(777));
  const auto own = reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(778));
  state.background = theme::Picture{background, 1280, 720};
  for (int i = 1; i <= 4; ++i) state.news.push_back(post(i, "Titre " + std::to_string(i)));
  state.news_state = NewsState::done;
  // The picture is keyed by post id. Post 4 is the third card, because the first post is featured
  // and cards 1, 2 and 3 show posts 2, 3 and 4.
  state.news_textures[4] = 778;
  state.news_picture_sizes[4] = {640, 64};
  Landmarks l = gui_->frames(state, large);

  // The smallest texture coordinates of a texture within a rectangle.
  auto least_uv = [](ImTextureID texture, const ImRect& rect) {
    // Starts above any real texture coordinate, so a result of 2 means the texture drew nothing
    // within the rectangle.
    ImVec2 least(2, 2);
    ImDrawData* data = ImGui::GetDrawData();
    for (int i = 0; i < data->CmdListsCount; ++i) {
      const ImDrawList* list = data->CmdLists[i];
      for (const ImDrawCmd& cmd : list->CmdBuffer) {
        if (cmd.TextureId != texture) continue;
        for (unsigned k = 0; k < cmd.ElemCount; ++k) {
          // Vertices are reached through the command's index range, offset by VtxOffset, so only
          // triangles drawn with this texture are looked at.
          const ImDrawVert& v = list->VtxBuffer[list->IdxBuffer[cmd.IdxOffset + k] + cmd.VtxOffset];
          if (rect.Contains(v.pos)) least = ImVec2(std::min(least.x, v.uv.x), std::min(least.y, v.uv.y));
        }
      }
    }
    return least;
  };
  for (int card = 1; card <= 2; ++card) {
    const ImRect rect = l["actu-carte-" + std::to_string(card)].rect;
    // The first two cards have no picture of their own and use the background. Their focus x
    // follows their position, 0.15 then 0.55, with y at 0.4 and a 64-high strip.
    const actus::CropRect crop = actus::cover_crop(1280, 720, rect.GetWidth(), 64, card == 1 ? 0.15f : 0.55f, 0.4f);
    const ImVec2 uv = least_uv(background, rect);
    EXPECT_NEAR(uv.x, crop.x0, 0.01f) << card;
    EXPECT_NEAR(uv.y, crop.y0, 0.01f) << card;
    EXPECT_EQ(l["actu-carte-" + std::to_string(card)].state.find("[image]"), std::string::npos);
  }
  const ImRect third = l["actu-carte-3"].rect;
  const actus::CropRect crop = actus::cover_crop(640, 64, third.GetWidth(), 64, 0.5f, 0.3f);
  EXPECT_NEAR(least_uv(own, third).x, crop.x0, 0.01f);
  // A 640 × 64 picture is wider than its strip, so focus x 0.5 crops it around the middle and the
  // left edge starts past 0.1.
  EXPECT_GT(crop.x0, 0.1f);  // a picture wider than its strip is cropped at its middle
  EXPECT_EQ(least_uv(background, third).x, 2.0f);
  EXPECT_NE(l["actu-carte-3"].state.find("[image]"), std::string::npos);
  // The featured post: the background picture with its focus (0.6, 0.35).
  const ImRect featured = l["actu-une"].rect;
  const actus::CropRect cover = actus::cover_crop(1280, 720, featured.GetWidth(), featured.GetHeight(), 0.6f, 0.35f);
  EXPECT_NEAR(least_uv(background, featured).y, cover.y0, 0.01f);
}

TEST_F(PanelTest, PatchNotesTabFiltersAndPostsOpenTheirAddress) {
  // Only post 3 is a patch note.
  for (int i = 1; i <= 4; ++i) state.news.push_back(post(i, "Titre " + std::to_string(i), i == 3));
  state.news_state = NewsState::done;
  Landmarks l = gui_->frames(state, large);
  EXPECT_EQ(l["onglet-nouveautes"].state, "choisi");
  l = gui_->click(state, l["onglet-notes"].rect, large);
  EXPECT_EQ(state.news_tab, NewsTab::patch_notes);
  EXPECT_EQ(l["onglet-notes"].state, "choisi");
  // On the notes tab post 3 is the only post, so it takes the featured place and no card is drawn.
  EXPECT_EQ(l["actu-une"].state, "Titre 3");
  EXPECT_FALSE(l.count("actu-carte-1"));

  l = gui_->click(state, l["onglet-nouveautes"].rect, large);
  gui_->shell.opened.clear();
  // Card 2 shows post 3. Its link opens with the current language added as a lang query value.
  gui_->click(state, l["actu-carte-2"].rect, large);
  ASSERT_EQ(gui_->shell.opened.size(), 1u);
  EXPECT_EQ(gui_->shell.opened[0], "https://velmora-online.example/2025/03/20/article-3/?lang=fr");
  // A post whose address leaves the website is not opened.
  state.news[0].lien = "https://ailleurs.example/piege";
  l = gui_->frames(state, large);
  // The featured post now links off the website. The click opens nothing, so the count stays at
  // the one page opened above.
  gui_->click(state, l["bouton-lire-la-suite"].rect, large);
  EXPECT_EQ(gui_->shell.opened.size(), 1u);
}

TEST_F(PanelTest, WebsitePagesGetTheLanguage) {
  Landmarks l = gui_->frames(state, large);
  gui_->shell.opened.clear();
  gui_->click(state, l["onglet-site"].rect, large);
  gui_->click(state, l["lien-creer-compte"].rect, large);
  commun::set_language(Langue::en);
  l = gui_->frames(state, large);
  // Each page takes the language in force when it is clicked: the first two open in French, and
  // from here on in English.
  gui_->click(state, l["lien-tout-voir"].rect, large);
  // The shortcuts card, shown once signed in.
  sign_in_as("demo");
  l = gui_->frames(state, large);
  gui_->click(state, l["raccourci-cartes"].rect, large);
  gui_->click(state, l["raccourci-compte"].rect, large);
  ASSERT_EQ(gui_->shell.opened.size(), 5u);
  EXPECT_EQ(gui_->shell.opened[0], "https://velmora-online.example/?lang=fr");
  EXPECT_EQ(gui_->shell.opened[1], "https://velmora-online.example/?vmr=compte&lang=fr");
  EXPECT_EQ(gui_->shell.opened[2], "https://velmora-online.example/?vmr=notes&lang=en");
  EXPECT_EQ(gui_->shell.opened[3], "https://velmora-online.example/?vmr=cartes&lang=en");
  EXPECT_EQ(gui_->shell.opened[4], "https://velmora-online.example/?vmr=compte&lang=en");
}

TEST_F(PanelTest, AccountMenuOpensAndSignsOut) {
  sign_in_as("demo");
  state.credentials = std::make_unique<MemoryStore>();
  Landmarks l = gui_->frames(state, large);
  EXPECT_FALSE(l.count("bouton-deconnexion"));
  // The menu's buttons exist only while it is open, and one click opens it.
  l = gui_->click(state, l["menu-compte"].rect, large);
  ASSERT_TRUE(l.count("bouton-deconnexion"));
  ASSERT_TRUE(l.count("bouton-mon-compte"));
  EXPECT_GE(l["bouton-mon-compte"].rect.GetWidth(), 200);
  l = gui_->click(state, l["bouton-deconnexion"].rect, large);
  EXPECT_FALSE(state.account.session.has_value());
  // The sign-in field may show in the click's last frame or only after two more.
  ASSERT_TRUE(l.count("champ-pseudo") || gui_->frames(state, large).count("champ-pseudo"));
}

TEST_F(PanelTest, CommunityLinkOpensOnlyInvitations) {
  community(12480);
  Landmarks l = gui_->frames(state, large);
  ASSERT_TRUE(l.count("lien-communaute"));
  EXPECT_EQ(l["lien-communaute"].state, "Rejoignez la communauté · 12\u202F480 membres");
  gui_->shell.opened.clear();
  // An invitation link opens exactly as given, with no language added.
  gui_->click(state, l["icone-communaute"].rect, large);
  ASSERT_EQ(gui_->shell.opened.size(), 1u);
  EXPECT_EQ(gui_->shell.opened[0], "https://discord.gg/velmora");  // unchanged
  // A link that is not an invitation is not opened.
  gui_->shell.opened.clear();
  fenetre::Context& shell = gui_->shell;
  // Called directly with links that are not invitations, so the refusal does not depend on where
  // anything is drawn.
  open_community_link(shell, "https://discord.com/evil");
  open_community_link(shell, "https://example.com/");
  EXPECT_TRUE(gui_->shell.opened.empty());
}

// Every text of the header, the news column and the cards stays within its
// place at the window's usual and smallest sizes, in both languages.
TEST_F(PanelTest, TextsFitAtBothSizesInBothLanguagesAtEveryScale) {
  for (int i = 1; i <= 4; ++i) {
    state.news.push_back(post(i, "Une nouvelle saison arrive à Velmora avec ses récompenses " + std::to_string(i)));
  }
  // With posts on hand and a failed fetch the column is marked offline, which adds its longest
  // line.
  state.news_state = NewsState::failed;  // the offline line is the longest row
  community(12480);
  for (float scale : vmr_tests::display_scales) {
  ASSERT_TRUE(gui_->bake_at(scale)) << scale;
  for (ImVec2 size : {normal, small}) {
    for (Langue language : {Langue::fr, Langue::en}) {
      for (bool signed_in : {false, true}) {
        commun::set_language(language);
        // Signed out, the column also carries the waiting-list box and a long form error, so those
        // have to fit as well.
        if (signed_in) {
          sign_in_as("Maximilien_Velmora");
        } else {
          state.account.session.reset();
          state.account.account_state = net::AccountState::waiting_list;
          state.account.error = compte::SignInError{
              language == Langue::fr ? "Le serveur a répondu de façon inattendue. Réessayez dans quelques minutes (code 500)"
                                   : "The server gave an unexpected answer. Please try again in a few minutes (code 500)",
              compte::FormField::form};
        }
        Landmarks l = gui_->frames(state, size);
        const std::string what = std::to_string(int(size.x)) + "x" + std::to_string(int(size.y)) +
                                 (language == Langue::fr ? " fr" : " en") + (signed_in ? " connecté" : " hors ligne") +
                                 " ×" + std::to_string(scale);
        const ImRect header = l["entete"].rect;
        const ImRect account = signed_in ? l["menu-compte"].rect : l["compte-hors-ligne"].rect;
        EXPECT_TRUE(inside(account, header)) << what;
        EXPECT_TRUE(inside(l["onglet-site"].rect, header)) << what;
        ASSERT_TRUE(l.count("icone-communaute")) << what;
        EXPECT_GE(l["icone-communaute"].rect.Min.x, l["onglet-site"].rect.Max.x) << what;
        // The state icone means only the icon is drawn, so there is no text to place. Otherwise
        // the text must end 16 before the account block.
        if (l.count("lien-communaute") && l["lien-communaute"].state != "icone") {
          EXPECT_LE(l["lien-communaute"].rect.Max.x, account.Min.x - 16 + 0.5f) << what;
          EXPECT_GE(l["lien-communaute"].rect.Min.x, l["icone-communaute"].rect.Max.x) << what;
        }
        // The fit margins are printed for reading only. Nothing checks them.
        std::cout << "mesure " << what << " : communauté « "
                  << (l.count("lien-communaute") ? l["lien-communaute"].state : std::string("(rien)"))
                  << " », place entre onglets et compte " << account.Min.x - l["onglet-site"].rect.Max.x << "\n";

        const ImRect news = l["nouveautes"].rect;
        EXPECT_TRUE(inside_x(l["actu-une"].rect, news)) << what;
        EXPECT_TRUE(inside(l["bouton-lire-la-suite"].rect, l["actu-une"].rect)) << what;
        EXPECT_TRUE(inside_x(l["lien-tout-voir"].rect, news)) << what;
        ASSERT_TRUE(l.count("hors-ligne")) << what;
        const ImRect offline = l["hors-ligne"].rect;
        const ImRect all = l["lien-tout-voir"].rect;
        // The offline line may sit to the left of the see-all link or below it, but must not
        // overlap it.
        EXPECT_TRUE(offline.Max.x <= all.Min.x || offline.Min.y >= all.Max.y) << what;
        for (int i = 1; i <= 3; ++i) {
          EXPECT_TRUE(inside_x(l["actu-carte-" + std::to_string(i)].rect, news)) << what << " carte " << i;
        }

        const ImRect column = l["colonne"].rect;
        for (const char* name : {"champ-pseudo", "champ-mot-de-passe", "bouton-connexion", "case-rester-connecte",
                                 "erreur-formulaire", "boite-etat-compte", "lien-mon-compte-etat", "lien-creer-compte",
                                 "raccourci-compte", "raccourci-cartes", "raccourci-notes"}) {
          if (l.count(name)) {
            EXPECT_TRUE(inside_x(l[name].rect, column)) << what << " " << name;
          }
        }
        if (!signed_in) {
          EXPECT_TRUE(l.count("lien-creer-compte")) << what;
          std::cout << "mesure " << what << " : case « rester connecté » finit à "
                    << column.Max.x - l["case-rester-connecte"].rect.Max.x << " du bord de la colonne\n";
        }
        // Cleared for each pass, so the signed-in pass that follows shows no leftover form error
        // or account state.
        state.account.error.reset();
        state.account.account_state.reset();
      }
    }
  }
  }
  // Puts the usual scale back for the tests that follow on the shared context.
  ASSERT_TRUE(gui_->bake_at(1));
}

TEST_F(PanelTest, HostileTitlesAndExcerptsStayInTheirPlace) {
  const std::string long_word(600, 'W');
  const std::vector<std::string> hostile{
      long_word,
      std::string(300, ' '),
      "\u202E\u200F\u202Bمرحبا بالعالم\u202C abc",
      "😀🎮🐉 \U0001F9D9\u200D\u2642\uFE0F emoji",
      "\xFF\xFE\xC3 octets invalides",
      "",
  };
  for (const auto& text : hostile) {
    state.news.clear();
    for (int i = 1; i <= 4; ++i) {
      // Every title, excerpt, category and date carries the hostile text next to a 600-character
      // word with no break.
      actus::Article a = post(i, text + " " + long_word);
      a.extrait = text + " " + long_word + " " + text;
      a.categorie = text;
      a.date = text;
      state.news.push_back(a);
    }
    for (ImVec2 size : {normal, small}) {
      Landmarks l = gui_->frames(state, size);
      const ImRect news = l["nouveautes"].rect;
      EXPECT_TRUE(inside_x(l["actu-une"].rect, news));
      EXPECT_TRUE(inside(l["bouton-lire-la-suite"].rect, l["actu-une"].rect));
      for (int i = 1; i <= 3; ++i) EXPECT_TRUE(inside_x(l["actu-carte-" + std::to_string(i)].rect, news));
      // Every glyph of the news column lies within its clip rectangle, and
      // that rectangle within the column.
      ImDrawData* data = ImGui::GetDrawData();
      for (int i = 0; i < data->CmdListsCount; ++i) {
        const ImDrawList* list = data->CmdLists[i];
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
          const ImRect clip(cmd.ClipRect.x, cmd.ClipRect.y, cmd.ClipRect.z, cmd.ClipRect.w);
          // Clip rectangles outside the column are skipped, and so are those nearly as wide as the
          // column itself, which belong to the column and not to a post.
          if (!inside(clip, news) || clip.GetWidth() >= news.GetWidth() - 1) continue;
          // Clipped to a post: the featured area or a card.
          bool in_post = inside(clip, l["actu-une"].rect);
          for (int k = 1; k <= 3; ++k) in_post = in_post || inside(clip, l["actu-carte-" + std::to_string(k)].rect);
          EXPECT_TRUE(in_post);
        }
      }
    }
  }
}

TEST_F(PanelTest, SignOutThatCannotEraseTheRecordSaysSo) {
  const std::string told =
      std::string("Vous êtes déconnecté, mais ") + kStoreFr +
      " n'a pas pu effacer la connexion enregistrée : elle pourra être reprise au prochain lancement.";
  for (bool keeps_record : {true, false}) {
    // The log is captured afresh for each pass, so each pass checks only its own sign-out.
    vmr_tests::test_log_path();
    vmr_tests::clear_log();
    sign_in_as("demo");
    state.credentials = std::make_unique<RefusingStore>(keeps_record);
    Landmarks l = gui_->frames(state, large);
    l = gui_->click(state, l["menu-compte"].rect, large);
    ASSERT_TRUE(l.count("bouton-deconnexion"));
    // Signing out goes through the menu click, and the two frames after it show the notice that
    // follows.
    l = gui_->click(state, l["bouton-deconnexion"].rect, large);
    l = gui_->frames(state, large);
    EXPECT_FALSE(state.account.session.has_value());
    const std::string log = vmr_tests::log_text();
    if (keeps_record) {
      ASSERT_TRUE(l.count("avis-connexion"));
      EXPECT_EQ(l["avis-connexion"].state, told);
      EXPECT_NE(log.find("identifiant non supprimé dans Windows : accès refusé"), std::string::npos) << log;
    } else {
      // Nothing left under the target: nothing to tell.
      EXPECT_FALSE(l.count("avis-connexion"));
      // With no record under the target there is nothing to erase, so the refusal is neither
      // logged nor shown.
      EXPECT_EQ(log.find("identifiant non supprimé"), std::string::npos) << log;
    }
  }
  // With a notice of its own (an expired session), both are said.
  sign_in_as("demo");
  state.credentials = std::make_unique<RefusingStore>(true);
  commun::set_language(Langue::en);
  // A direct sign-out that passes its own notice. The result is false because the erase fails, and
  // the notice joins the given text with the store's warning, in English.
  auto result = compte::sign_out(state.account, *state.credentials, "Session expired: please sign in again.");
  EXPECT_FALSE(result);
  EXPECT_EQ(state.account.notice, std::string("Session expired: please sign in again. You are signed out, but ") +
                                      kStoreEn + " could not erase the stored sign-in: it may be used again at the next start.");
}

TEST_F(PanelTest, ServerTextsOfMegabytesAreShortenedBeforeDrawing) {
  const std::string huge(10 * 1024 * 1024, 'x');
  auto characters = [](const std::string& text) { return commun::count_characters(text); };
  // A sign-in error of the server's.
  state.account.error = compte::SignInError{"Refusé : " + huge, compte::FormField::form};
  for (int i = 1; i <= 4; ++i) {
    actus::Article a = post(i, "Titre " + std::to_string(i));
    a.categorie = huge;
    state.news.push_back(a);
  }
  Landmarks l = gui_->frames(state, normal);
  ASSERT_TRUE(l.count("erreur-formulaire"));
  // A 10 MiB server text reaches the landmark as at most 301 characters, keeps its beginning and
  // stays within the column.
  EXPECT_LE(characters(l["erreur-formulaire"].state), 301u);
  EXPECT_TRUE(l["erreur-formulaire"].state.starts_with("Refusé : xxx"));
  EXPECT_TRUE(inside_x(l["erreur-formulaire"].rect, l["colonne"].rect));
  for (const char* chip : {"categorie-une", "categorie-carte-1", "categorie-carte-3"}) {
    ASSERT_TRUE(l.count(chip)) << chip;
    // Each category chip is shortened to at most 33 characters.
    EXPECT_LE(characters(l[chip].state), 33u) << chip;
  }
  // A player name of the server's.
  state.account.error.reset();
  sign_in_as(huge);
  l = gui_->frames(state, normal);
  ASSERT_TRUE(l.count("menu-compte"));
  // The header's name keeps 20 characters followed by an ellipsis, and the avatar takes the
  // upper-case first letter.
  EXPECT_EQ(l["menu-compte"].state, std::string(20, 'x') + "\u2026");
  EXPECT_TRUE(inside(l["menu-compte"].rect, l["entete"].rect));
  EXPECT_EQ(l["avatar"].state, "X");
}
