// The theme on a real GUI context without a backend: fonts baked with the
// FreeType builder, textures handed to a recording upload function, frames
// run with NewFrame/Render and every widget drawn.
#include <gtest/gtest.h>

#include <cfloat>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <optional>
#include <thread>

#include <imgui.h>
#include <imgui_internal.h>

#include "commun/dossier_temporaire.hpp"
#include "commun/gui_sans_fenetre.hpp"
#include "theme/theme.hpp"

using namespace theme;
namespace c = theme::colours;
namespace fs = std::filesystem;

namespace {

struct Upload {
  int width, height;
  Filtering filtering;
};

// The GPU is the platform edge: uploads are recorded and given made-up ids.
struct Recorder {
  std::vector<Upload> uploads;
  bool refuse = false;
  UploadTexture function() {
    return [this](std::span<const unsigned char> rgba, int w, int h, Filtering f) -> ImTextureID {
      EXPECT_EQ(rgba.size(), static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
      if (refuse) return nullptr;
      uploads.push_back({w, h, f});
      return reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(uploads.size()));
    };
  }
};

// One GUI context with the theme set up, made current for its lifetime.
class Gui {
 public:
  explicit Gui(std::optional<fs::path> fonts_folder = std::nullopt)
      : gui_(ImVec2(1280, 760),
             [&](ImGuiIO&) {
               result = setup({recorder.function(), &store,
                               commun::RepaintHandle([this](std::chrono::milliseconds) { ++repaints; }),
                               fonts_folder});
             },
             1000),
        atlas_size(gui_.atlas_size()) {}

  // One frame in a full-window host, body drawn inside it.
  void frame(const std::function<void()>& body) { gui_.host_frame(body); }
  // The same with the pointer at `pointer` (off the window: -FLT_MAX).
  void frame_with_pointer(ImVec2 pointer, const std::function<void()>& body) {
    gui_.make_current();
    ImGui::GetIO().MousePos = pointer;
    gui_.host_frame(body);
  }

  // Draw commands of the last frame that use this texture.
  int commands_with(ImTextureID texture) const {
    int count = 0;
    ImDrawData* data = ImGui::GetDrawData();
    for (int i = 0; i < data->CmdListsCount; ++i)
      for (const ImDrawCmd& cmd : data->CmdLists[i]->CmdBuffer)
        if (cmd.GetTexID() == texture && cmd.ElemCount > 0) ++count;
    return count;
  }

  Recorder recorder;
  DataStore store;
  int repaints = 0;
  SetupResult result;

 private:
  vmr_tests::HeadlessGui gui_;

 public:
  ImVec2 atlas_size;
};

// The theme set up without system fonts (as on Linux), shared by the tests.
class ThemeFrames : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { gui_ = new Gui(); }
  static void TearDownTestSuite() {
    delete gui_;
    gui_ = nullptr;
  }
  void SetUp() override { gui_->repaints = 0; }
  static Gui* gui_;
};
Gui* ThemeFrames::gui_ = nullptr;

std::vector<unsigned char> read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A real face padded with zeros to `size` bytes (FreeType ignores the tail).
void write_padded_font(const fs::path& from, const fs::path& to, std::uintmax_t size) {
  fs::copy_file(from, to);
  fs::resize_file(to, size);
}

const fs::path serif = "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf";
const fs::path condensed = "/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed.ttf";

// The face an atlas font was built from first (its base, not a merged one).
int base_font_bytes(ImFont* font) {
  for (const ImFontConfig& config : ImGui::GetIO().Fonts->ConfigData)
    if (config.DstFont == font && !config.MergeMode) return config.FontDataSize;
  return -1;
}

}  // namespace

// ---- Fonts ------------------------------------------------------------------

TEST_F(ThemeFrames, FontsBakedForEveryFamilyAndSize) {
  EXPECT_TRUE(gui_->result.fonts_built);
  EXPECT_EQ(gui_->result.registered_fonts, (std::vector<std::string>{"bebas", "lato-black"}));
  // The atlas stays within what any GL driver takes.
  EXPECT_LE(gui_->atlas_size.x, 4096);
  EXPECT_LE(gui_->atlas_size.y, 4096);

  for (Family family : {Family::proportional, Family::ui_bold, Family::reading, Family::bebas, Family::lato_black,
                        Family::monospace}) {
    for (float size : baked_sizes(family)) {
      SCOPED_TRACE(std::string(family_name(family)) + " " + std::to_string(size));
      ImFont* f = font(family, size);
      EXPECT_NE(f, nullptr);
      if (f == nullptr) continue;
      EXPECT_EQ(f->FontSize, size);
    }
  }
  EXPECT_EQ(font(Family::bebas, 21)->FontSize, 22);       // between two bakes: the larger
  EXPECT_EQ(font(Family::proportional, 90)->FontSize, 16);
  EXPECT_EQ(ImGui::GetIO().FontDefault, font(Family::proportional, body_size));
  // Without system fonts, card titles and excerpts use the default faces;
  // bebas and lato-black keep their own.
  const int default_face = base_font_bytes(font(Family::proportional, 15));
  EXPECT_EQ(base_font_bytes(font(Family::ui_bold, 16)), default_face);
  EXPECT_EQ(base_font_bytes(font(Family::reading, 17)), default_face);
  EXPECT_NE(base_font_bytes(font(Family::bebas, 22)), default_face);
  EXPECT_NE(base_font_bytes(font(Family::lato_black, 24)), default_face);
}

// What names, labels and the launcher's own texts hold, in every family.
void expect_launcher_texts_in_every_family() {
  const ImWchar everywhere[] = {u'é', u'É', u'ß', u'ç', u'Œ', u'…', u'·', u'→', 0x202F, u'€', u'«', u'’'};
  for (Family family : {Family::proportional, Family::ui_bold, Family::reading, Family::bebas, Family::lato_black,
                        Family::monospace}) {
    for (float size : baked_sizes(family)) {
      ImFont* f = font(family, size);
      for (ImWchar ch : everywhere)
        EXPECT_NE(f->FindGlyphNoFallback(ch), nullptr) << family_name(family) << size << " U+" << std::hex << ch;
    }
  }
}

TEST_F(ThemeFrames, WideUnicodeCoverageInEveryFamily) {
  expect_launcher_texts_in_every_family();
  // Cyrillic in every text face and in display faces at name and label sizes;
  // Greek and wider ranges in the text faces.
  for (auto [family, size] : {std::pair{Family::proportional, 15.0f}, {Family::monospace, 13.0f},
                              {Family::bebas, 22.0f}, {Family::lato_black, 18.0f}})
    EXPECT_NE(font(family, size)->FindGlyphNoFallback(u'Ж'), nullptr) << family_name(family);
  for (ImWchar ch : {u'Ω', u'ă', u'ǅ', u'⇒'})
    EXPECT_NE(font(Family::proportional, 13)->FindGlyphNoFallback(ch), nullptr) << std::hex << ch;
}

TEST(SystemFonts, RegisteredWhenReadableSmallEnoughAndValid) {
  EXPECT_TRUE(font_loads(read_bytes(serif)));
  const std::string junk = "pas une police";
  EXPECT_FALSE(font_loads(std::span(reinterpret_cast<const unsigned char*>(junk.data()), junk.size())));
  EXPECT_FALSE(font_loads({}));

  auto names = [](const std::vector<FontFace>& faces) {
    std::vector<std::string> out;
    for (const auto& face : faces) out.push_back(face.name);
    return out;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(names(register_fonts(std::nullopt)), (V{"bebas", "lato-black"}));

  vmr_tests::TempFolder folder;
  EXPECT_EQ(names(register_fonts(folder.path() / "absent")), (V{"bebas", "lato-black"}));
  vmr_tests::write_file(folder / "segoeui.ttf", junk);           // unreadable as a font
  fs::create_directory(folder / "seguisb.ttf");                   // not a file
  write_padded_font(serif, folder / "pala.ttf", max_system_font_bytes + 1);  // too big
  EXPECT_EQ(names(register_fonts(folder.path())), (V{"bebas", "lato-black"}));
}

TEST(SystemFonts, FoundFacesLeadTheirFamilies) {
  vmr_tests::TempFolder folder;
  fs::copy_file(serif, folder / "segoeui.ttf");
  write_padded_font(condensed, folder / "pala.ttf", max_system_font_bytes);  // the largest accepted
  Gui gui(folder.path());
  EXPECT_TRUE(gui.result.fonts_built);
  EXPECT_EQ(gui.result.registered_fonts, (std::vector<std::string>{"bebas", "lato-black", "segoe", "palatino"}));
  const auto serif_size = static_cast<int>(fs::file_size(serif));
  EXPECT_EQ(base_font_bytes(font(Family::proportional, 15)), serif_size);
  EXPECT_EQ(base_font_bytes(font(Family::ui_bold, 16)), serif_size);  // no segoe-gras: segoe
  EXPECT_EQ(base_font_bytes(font(Family::reading, 17)), static_cast<int>(max_system_font_bytes));
  EXPECT_NE(base_font_bytes(font(Family::bebas, 22)), serif_size);
  // Glyphs the system face lacks still come from the defaults.
  EXPECT_NE(font(Family::proportional, 15)->FindGlyphNoFallback(0x202F), nullptr);
  gui.frame([] { text_line("Texte ordinaire", {}, c::text); });
}

// What the window does once its preparation thread is done: a GUI context
// that shares the prepared atlas, the theme set up with the prepared fonts,
// current for its lifetime.
class AdoptingGui {
 public:
  AdoptingGui(ImFontAtlas& atlas, PreparedFonts& prepared) : previous_(ImGui::GetCurrentContext()) {
    context_ = ImGui::CreateContext(&atlas);
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1280, 760);
    io.DeltaTime = 1.0f / 60;
    SetupInputs inputs{recorder.function(), &store, {}, std::nullopt};
    inputs.prepared = &prepared;
    result = setup(inputs);
  }
  ~AdoptingGui() {
    ImGui::DestroyContext(context_);
    ImGui::SetCurrentContext(previous_);
  }
  AdoptingGui(const AdoptingGui&) = delete;
  AdoptingGui& operator=(const AdoptingGui&) = delete;

  // One frame with a line of text, over a stand-in atlas texture.
  void draw_line(const char* text) {
    ImGui::GetIO().Fonts->SetTexID(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(1000)));
    ImGui::NewFrame();
    text_line(text, {}, c::text);
    ImGui::Render();
  }

  Recorder recorder;
  DataStore store;
  SetupResult result;

 private:
  ImGuiContext* previous_;
  ImGuiContext* context_ = nullptr;
};

// The window bakes the fonts on a second thread, before any GUI context
// exists, into an atlas the context then shares. The system face read there
// must still back the atlas once the thread and its result are gone.
TEST(SystemFonts, BakedOnAnotherThreadThenAdopted) {
  vmr_tests::TempFolder folder;
  fs::copy_file(serif, folder / "segoeui.ttf");
  ImFontAtlas atlas;
  std::optional<PreparedFonts> prepared;
  std::thread([&] { prepared = prepare_fonts(atlas, folder.path()); }).join();
  ASSERT_TRUE(prepared.has_value());
  EXPECT_TRUE(prepared->built);
  EXPECT_NE(atlas.TexPixelsAlpha8, nullptr);  // the pixels the window uploads are ready too
  EXPECT_EQ(atlas.TexPixelsRGBA32, nullptr) << "no RGBA conversion: the window uploads the 8-bit pixels";
  fs::remove_all(folder.path() / "segoeui.ttf");

  AdoptingGui gui(atlas, *prepared);
  prepared.reset();

  EXPECT_TRUE(gui.result.fonts_built);
  EXPECT_EQ(gui.result.registered_fonts, (std::vector<std::string>{"bebas", "lato-black", "segoe"}));
  EXPECT_EQ(ImGui::GetIO().FontDefault, font(Family::proportional, body_size));
  EXPECT_EQ(base_font_bytes(font(Family::proportional, 15)), static_cast<int>(fs::file_size(serif)));
  EXPECT_EQ(font(Family::bebas, 30)->FontSize, 30);
  EXPECT_EQ(gui.recorder.uploads.size(), 3u);  // the gradient strips, as without preparation
  // The atlas can still be rebuilt from the adopted bytes.
  atlas.ClearTexData();
  EXPECT_TRUE(atlas.Build());
  gui.draw_line("Préparées ailleurs");
}

// The atlas baked before the first frame holds the launcher's own texts; the
// full one, baked once the window is up, is swapped in between two frames as
// the window does, and every lookup then goes to it.
TEST(SystemFonts, FirstAtlasHoldsTheLauncherTextsUntilTheFullOneIsSwappedIn) {
  ImFontAtlas first_atlas;
  PreparedFonts first = prepare_fonts(first_atlas, std::nullopt, Coverage::launcher_texts);
  ASSERT_TRUE(first.built);
  ImFontAtlas full_atlas;
  std::optional<PreparedFonts> full;
  std::thread([&] { full = prepare_fonts(full_atlas, std::nullopt, Coverage::full); }).join();
  ASSERT_TRUE(full && full->built);
  EXPECT_LT(first_atlas.TexHeight, full_atlas.TexHeight);

  AdoptingGui gui(first_atlas, first);
  expect_launcher_texts_in_every_family();
  EXPECT_EQ(font(Family::proportional, 15)->FindGlyphNoFallback(u'Ж'), nullptr);
  gui.draw_line("Mettre à jour · 1,5 Go — « Prêt »");

  ImGui::GetIO().Fonts = &full_atlas;
  EXPECT_TRUE(adopt_fonts(std::move(*full)));
  expect_launcher_texts_in_every_family();
  for (auto [family, size] : {std::pair{Family::proportional, 15.0f}, {Family::bebas, 22.0f}}) {
    EXPECT_EQ(font(family, size)->ContainerAtlas, &full_atlas) << family_name(family);
    EXPECT_NE(font(family, size)->FindGlyphNoFallback(u'Ж'), nullptr) << family_name(family);
  }
  EXPECT_EQ(ImGui::GetIO().FontDefault, font(Family::proportional, body_size));
  gui.draw_line("Добро пожаловать, Ωmega");
}

// An atlas the preparation could not build: the toolkit's own font stands in
// for every family, and frames still draw.
TEST(SystemFonts, UnbuiltPreparationFallsBackToTheToolkitFont) {
  ImFontAtlas atlas;
  PreparedFonts prepared;  // built stays false, as after a failed bake
  prepared.registered = {"bebas", "lato-black"};

  AdoptingGui gui(atlas, prepared);

  EXPECT_FALSE(gui.result.fonts_built);
  ASSERT_EQ(atlas.Fonts.Size, 1);
  for (Family family : {Family::proportional, Family::bebas, Family::monospace})
    EXPECT_EQ(font(family, 30), atlas.Fonts[0]) << family_name(family);
  gui.draw_line("Police de secours");
}

// ---- Textures ---------------------------------------------------------------

TEST_F(ThemeFrames, GradientStripsUploadedAndStoredTogether) {
  const auto& uploads = gui_->recorder.uploads;
  ASSERT_EQ(uploads.size(), 3u);
  EXPECT_EQ((std::pair{uploads[0].width, uploads[0].height}), (std::pair{1, 64}));
  EXPECT_EQ((std::pair{uploads[1].width, uploads[1].height}), (std::pair{64, 1}));
  EXPECT_EQ((std::pair{uploads[2].width, uploads[2].height}), (std::pair{1, 64}));
  for (const auto& upload : uploads) EXPECT_EQ(upload.filtering, Filtering::linear);

  const GradientTextures* textures = gradient_textures();
  ASSERT_NE(textures, nullptr);
  EXPECT_EQ(textures, std::any_cast<GradientTextures>(&gui_->store.at(textures_key)));
  EXPECT_NE(textures->button_gradient, nullptr);
  EXPECT_NE(textures->headline_veil, textures->button_gradient);
  EXPECT_NE(textures->bottom_fade, textures->headline_veil);
}

TEST_F(ThemeFrames, PrimaryButtonUsesTheGradientOrFallsBackToFlatGold) {
  const ImTextureID gradient = gradient_textures()->button_gradient;
  auto draw = [] { themed_button({.label = "Jouer", .width = 340.0f, .font_size = 46, .height = 76,
                                  .style = ButtonStyle::primary}); };
  gui_->frame(draw);
  EXPECT_EQ(gui_->commands_with(gradient), 1);

  auto saved = gui_->store.extract(textures_key);
  EXPECT_EQ(gradient_textures(), nullptr);
  gui_->frame(draw);
  EXPECT_EQ(gui_->commands_with(gradient), 0);
  gui_->store.insert(std::move(saved));
  EXPECT_NE(gradient_textures(), nullptr);
}

TEST(BackgroundPicture, DecodedFromTheProgramAndUploaded) {
  auto image = decode_background_picture();
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(image->width, 1280);
  EXPECT_EQ(image->height, 720);
  EXPECT_EQ(image->rgba.size(), 1280u * 720 * 4);

  Recorder recorder;
  auto picture = load_background_picture(recorder.function());
  ASSERT_TRUE(picture.has_value());
  EXPECT_EQ(picture->width, 1280);
  ASSERT_EQ(recorder.uploads.size(), 1u);
  EXPECT_EQ(recorder.uploads[0].filtering, Filtering::linear);

  recorder.refuse = true;
  EXPECT_FALSE(load_background_picture(recorder.function()).has_value());
  EXPECT_FALSE(load_background_picture(nullptr).has_value());
  const unsigned char junk[] = {0xFF, 0xD8, 0xFF, 0xE0, 1, 2, 3};
  EXPECT_FALSE(decode_picture(junk).has_value());
  EXPECT_FALSE(decode_picture({}).has_value());
}

// ---- Widgets ----------------------------------------------------------------

TEST_F(ThemeFrames, EveryWidgetDraws) {
  for (int i = 0; i < 3; ++i) {
    gui_->frame([] {
      ImDrawList* draw = ImGui::GetWindowDrawList();
      gradient_fill(draw, ImVec2(0, 0), ImVec2(1280, 72), c::header_top, c::header_bottom);
      horizontal_gradient_fill(draw, ImVec2(0, 80), ImVec2(100, 88), c::gold_dark, c::gold_light);
      textured_rect(draw, ImVec2(10, 100), ImVec2(300, 164), 10, gradient_textures()->bottom_fade, ImVec2(0, 0),
                    ImVec2(1, 1), ImDrawFlags_RoundCornersTop);
      textured_rect(draw, ImVec2(10, 100), ImVec2(300, 164), 10, nullptr);
      draw_window_shadow(draw, ImVec2(400, 400), ImVec2(600, 500), 14);
      for (Icon which : {Icon::warning, Icon::download, Icon::external_link, Icon::check}) {
        icon(which, 22, c::gold_light);
        ImGui::SameLine();
      }
      spinner(18, c::gold_light);
      section_heading("Raccourcis");
      begin_card(false);
      section_heading("Jeu");
      text_line("Version installée", {Family::proportional, 15}, c::secondary);
      begin_card(true, {c::raised, c::frame_border, 6});
      text_paragraph("Votre compte est en liste d'attente. Vous recevrez un e-mail dès qu'il sera accepté.",
                   {Family::proportional, 14}, c::text);
      external_link("Mon compte", 14);
      end_card();
      end_card();
      text_line("VELMORA", {Family::lato_black, 24}, c::gold_light);
      text_line("ONLINE", {Family::bebas, 13, 7.8f}, c::gold_light);
      text_paragraph("Un extrait assez long pour passer sur plusieurs lignes et être coupé au bout de deux.",
                   {Family::reading, 17, 0, 24}, c::excerpt, 2, 200);
      text_line("détail technique", {Family::monospace, 13}, c::secondary);
      for (ButtonStyle style : {ButtonStyle::primary, ButtonStyle::secondary, ButtonStyle::link, ButtonStyle::danger}) {
        themed_button({.label = "Bouton##actif", .style = style});
        ImGui::SameLine();
        themed_button({.label = "Bouton##inactif", .enabled = false, .style = style, .reason = "Patientez"});
        ImGui::SameLine();
        themed_button({.label = "Lire la suite", .font_size = 22, .height = 46, .link_icon = true, .style = style});
      }
      themed_button({.label = "Jouer", .width = 340.0f, .font_size = 46, .height = 76, .enabled = false,
                     .style = ButtonStyle::primary, .reason = "Installez d'abord le jeu"});
      progress_bar(0.0f);
      progress_bar(0.42f);
      progress_bar(std::nullopt);
    });
  }
  EXPECT_GT(ImGui::GetDrawData()->TotalVtxCount, 1000);
}

// What a button looks like on the screen: the colours of the vertices it adds
// to the draw list, the pointer away from it or resting on it (two frames, so
// that the toolkit has seen the pointer over the window first).
std::set<ImU32> button_look(Gui& gui, ButtonStyle style, bool enabled, bool pointer_on_it) {
  std::set<ImU32> colours;
  const ImVec2 pointer = pointer_on_it ? ImVec2(60, 30) : ImVec2(-FLT_MAX, -FLT_MAX);
  for (int frame = 0; frame < 2; ++frame) {
    gui.frame_with_pointer(pointer, [&] {
      ImDrawList* draw = ImGui::GetWindowDrawList();
      const int first = draw->VtxBuffer.Size;
      const ButtonResponse response =
          themed_button({.label = "Bouton", .width = 140.0f, .enabled = enabled, .style = style});
      EXPECT_TRUE(frame == 0 || response.hovered == pointer_on_it);
      colours.clear();
      for (int i = first; i < draw->VtxBuffer.Size; ++i) colours.insert(draw->VtxBuffer[i].col);
    });
  }
  ImGui::GetIO().MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
  return colours;
}

TEST_F(ThemeFrames, ButtonsLookDisabledAlikeAndChangeUnderThePointer) {
  const ButtonStyle styles[] = {ButtonStyle::primary, ButtonStyle::secondary, ButtonStyle::link, ButtonStyle::danger};
  // Disabled reads the same whatever the style, the pointer on it or not:
  // the grey body, its edge and the grey label.
  const std::set<ImU32> disabled = button_look(*gui_, ButtonStyle::primary, false, false);
  for (ImU32 colour : {c::disabled_fill.u32(), c::disabled_border.u32(), c::disabled_text.u32()}) {
    EXPECT_TRUE(disabled.contains(colour)) << std::hex << colour;
  }
  for (ButtonStyle style : styles) {
    SCOPED_TRACE(static_cast<int>(style));
    EXPECT_EQ(button_look(*gui_, style, false, false), disabled);
    EXPECT_EQ(button_look(*gui_, style, false, true), disabled);
    // Enabled, every style looks otherwise, and the pointer on it changes it.
    const std::set<ImU32> at_rest = button_look(*gui_, style, true, false);
    const std::set<ImU32> pointed = button_look(*gui_, style, true, true);
    EXPECT_NE(at_rest, disabled);
    EXPECT_NE(pointed, at_rest);
  }
  // The main action is the gold one, with a light-gold glow under the pointer;
  // a link at rest is its text alone; danger writes in the error red.
  const std::set<ImU32> primary = button_look(*gui_, ButtonStyle::primary, true, false);
  EXPECT_TRUE(primary.contains(c::on_gold.u32()));
  EXPECT_TRUE(primary.contains(c::gold_edge.u32()));
  EXPECT_FALSE(primary.contains(c::gold_light.with_alpha(90).u32()));
  EXPECT_TRUE(button_look(*gui_, ButtonStyle::primary, true, true).contains(c::gold_light.with_alpha(90).u32()));
  EXPECT_EQ(button_look(*gui_, ButtonStyle::link, true, false), std::set<ImU32>{c::secondary.u32()});
  EXPECT_TRUE(button_look(*gui_, ButtonStyle::danger, true, false).contains(c::error_text.u32()));
}

TEST_F(ThemeFrames, AnimatedWidgetsAskForTheNextFrame) {
  gui_->frame([] {
    progress_bar(0.3f);
    text_line("immobile", {}, c::text);
  });
  EXPECT_EQ(gui_->repaints, 0);
  gui_->frame([] { spinner(18, c::gold_light); });
  EXPECT_EQ(gui_->repaints, 1);
  gui_->frame([] { progress_bar(std::nullopt); });
  EXPECT_EQ(gui_->repaints, 2);
}

TEST_F(ThemeFrames, CardFramesItsContentWithMargins) {
  ImRect outer, inner;
  float inside_width = 0, available = 0;
  gui_->frame([&] {
    available = ImGui::GetContentRegionAvail().x;
    begin_card(false);
    inside_width = ImGui::GetContentRegionAvail().x;
    begin_card(true);
    ImGui::Dummy(ImVec2(50, 30));
    inner = end_card();
    outer = end_card();
    // The layout continues under the card at the full width.
    EXPECT_EQ(ImGui::GetContentRegionAvail().x, available);
    EXPECT_NEAR(ImGui::GetCursorScreenPos().y, 106, 1e-3);  // 8 under the card
  });
  // The host is 1280 wide with 8-point paddings; a card has 20 x 18 inside
  // it, a compact one 18 x 12.
  EXPECT_FLOAT_EQ(available, 1264);
  EXPECT_FLOAT_EQ(inside_width, 1224);
  EXPECT_FLOAT_EQ(outer.Min.x, 8);
  EXPECT_FLOAT_EQ(outer.Min.y, 8);
  EXPECT_FLOAT_EQ(outer.GetWidth(), 1264);
  EXPECT_FLOAT_EQ(outer.GetHeight(), 90);
  EXPECT_FLOAT_EQ(inner.Min.x, 28);
  EXPECT_FLOAT_EQ(inner.Min.y, 26);
  EXPECT_FLOAT_EQ(inner.GetWidth(), 1224);
  EXPECT_FLOAT_EQ(inner.GetHeight(), 54);
}

TEST_F(ThemeFrames, ButtonSensesPointerOnlyWhenEnabled) {
  ImGuiIO& io = ImGui::GetIO();
  ButtonResponse on, off;
  auto draw = [&] {
    on = themed_button({.label = "Installer", .font_size = 24, .height = 52, .style = ButtonStyle::primary});
    off = themed_button({.label = "Mettre à jour", .font_size = 24, .height = 52, .enabled = false,
                         .reason = "Patientez : opération en cours"});
  };
  io.MousePos = ImVec2(-100, -100);
  gui_->frame(draw);
  EXPECT_FALSE(on.hovered || off.hovered);
  // Automatic width: the label (92.96 in Bebas Neue at 24, spaced) plus 44.
  EXPECT_FLOAT_EQ(on.rect.GetWidth(), 136.96f);
  EXPECT_FLOAT_EQ(on.rect.GetHeight(), 52);

  // Over the enabled one: hovered, pointing hand; pressed and released: a click.
  io.MousePos = on.rect.GetCenter();
  gui_->frame(draw);
  EXPECT_TRUE(on.hovered);
  EXPECT_EQ(ImGui::GetMouseCursor(), ImGuiMouseCursor_Hand);
  io.MouseDown[0] = true;
  gui_->frame(draw);
  EXPECT_TRUE(on.held);
  io.MouseDown[0] = false;
  gui_->frame(draw);
  EXPECT_TRUE(on.clicked);

  // Over the disabled one: not-allowed cursor, the reason as hover text, no click.
  io.MousePos = off.rect.GetCenter();
  gui_->frame(draw);
  EXPECT_TRUE(off.hovered);
  EXPECT_EQ(ImGui::GetMouseCursor(), ImGuiMouseCursor_NotAllowed);
  ImGuiWindow* tooltip = ImGui::FindWindowByName("##Tooltip_00");
  ASSERT_NE(tooltip, nullptr);
  EXPECT_TRUE(tooltip->Active);
  io.MouseDown[0] = true;
  gui_->frame(draw);
  io.MouseDown[0] = false;
  gui_->frame(draw);
  EXPECT_FALSE(off.clicked);
  EXPECT_FALSE(off.held);
  io.MousePos = ImVec2(-100, -100);
  gui_->frame(draw);
}

TEST_F(ThemeFrames, ExternalLinkReportsClicks) {
  ImGuiIO& io = ImGui::GetIO();
  bool clicked = false;
  ImRect rect;
  auto draw = [&] {
    clicked = external_link("Tout voir sur le site", 15);
    rect = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  };
  io.MousePos = ImVec2(-100, -100);
  gui_->frame(draw);
  // The text (101 in the proportional face at 15), 6, then the 12-point icon.
  EXPECT_FLOAT_EQ(rect.GetWidth(), 119);
  io.MousePos = rect.GetCenter();
  gui_->frame(draw);
  EXPECT_EQ(ImGui::GetMouseCursor(), ImGuiMouseCursor_Hand);
  io.MouseDown[0] = true;
  gui_->frame(draw);
  io.MouseDown[0] = false;
  gui_->frame(draw);
  EXPECT_TRUE(clicked);
  io.MousePos = ImVec2(-100, -100);
  gui_->frame(draw);
}

TEST_F(ThemeFrames, TextHelpersOverRealFonts) {
  const TextStyle plain{Family::bebas, 26};
  const TextStyle spaced{Family::bebas, 26, 1.04f};
  const ImVec2 a = measure_text("VÉRIFICATION", plain);
  const ImVec2 b = measure_text("VÉRIFICATION", spaced);
  EXPECT_FLOAT_EQ(a.x, 109);
  EXPECT_FLOAT_EQ(b.x, 121.48f);  // the spacing added after each letter
  EXPECT_EQ(a.y, 26);
  EXPECT_EQ(measure_text("x", {Family::reading, 17, 0, 24}).y, 24);

  // A size between two bakes scales the nearer one.
  const float at_22 = measure_text("MORE NEWS", {Family::bebas, 22}).x;
  const float at_21 = measure_text("MORE NEWS", {Family::bebas, 21}).x;
  EXPECT_FLOAT_EQ(at_22, 81);
  EXPECT_NEAR(at_21, 77.3182f, 1e-3);  // the 22 bake at 21/22

  const std::string excerpt = "Les nouveautés du jeu s'afficheront ici dès que le site sera joignable.";
  const TextBlock cut = layout_text(excerpt, {Family::reading, 17, 0, 24}, 150, 2);
  ASSERT_EQ(cut.lines.size(), 2u);
  EXPECT_TRUE(cut.cut);
  EXPECT_EQ(cut.lines[1].text.back(), U'…');
  EXPECT_LE(cut.width, 150);
  EXPECT_EQ(cut.height, 48);
}

TEST_F(ThemeFrames, KeyboardFocusOnlyOnEnabledButtonsAndDrawsARing) {
  ButtonResponse response;
  int vertices_unfocused = 0;
  auto draw = [&](bool enabled, bool focus) {
    gui_->frame([&] {
      if (focus) {
        ImGui::SetFocusID(ImGui::GetID("Réessayer"), ImGui::GetCurrentWindow());
        GImGui->NavDisableHighlight = false;  // as after a key press
      }
      response = themed_button({.label = "Réessayer", .enabled = enabled});
    });
  };
  ImGui::GetIO().MousePos = ImVec2(-100, -100);
  draw(true, false);
  EXPECT_FALSE(response.focused);
  vertices_unfocused = ImGui::GetDrawData()->TotalVtxCount;
  draw(true, true);
  EXPECT_TRUE(response.focused);
  EXPECT_GT(ImGui::GetDrawData()->TotalVtxCount, vertices_unfocused);
  draw(false, true);
  EXPECT_FALSE(response.focused);
  GImGui->NavDisableHighlight = true;
  ImGui::ClearActiveID();
  GImGui->NavId = 0;
}

// Tab and Shift+Tab walk the enabled buttons in drawing order and wrap, a
// hand-drawn button included; Enter and Space press the focused one. (Dear
// ImGui 1.86 alone stops Tab at text fields only, and starts Tab over from
// the first item when no field is being edited.)
TEST_F(ThemeFrames, TabWalksTheButtonsAndEnterOrSpacePressesTheFocusedOne) {
  ImGuiIO& io = ImGui::GetIO();
  const ImGuiConfigFlags saved_flags = io.ConfigFlags;
  io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
  enum Key { tab = 1, enter = 2, space = 3 };
  io.KeyMap[ImGuiKey_Tab] = tab;
  io.KeyMap[ImGuiKey_Enter] = enter;
  io.KeyMap[ImGuiKey_Space] = space;
  io.MousePos = ImVec2(-100, -100);

  const char* labels[] = {"Un", "Deux", "Trois"};
  std::map<std::string, ButtonResponse> seen;
  bool hand_clicked = false, hand_focused = false;
  auto frame = [&] {
    seen.clear();
    hand_clicked = hand_focused = false;
    gui_->frame([&] {
      keyboard_frame_start();
      for (const char* label : labels) seen[label] = themed_button({.label = label});
      (void)themed_button({.label = "Inactif", .enabled = false});
      const ImVec2 at = ImGui::GetCursorScreenPos();
      ImGui::ItemSize(ImVec2(80, 20));
      const HandButton hand = hand_button(ImGui::GetID("##lien"), ImRect(at, ImVec2(at.x + 80, at.y + 20)));
      hand_clicked = hand.clicked;
      hand_focused = hand.focused;
    });
  };
  // A key held for one frame, then released; the focus moves at the next.
  auto press = [&](Key key, bool shift = false) {
    bool clicked_while_down = false;
    io.KeysDown[key] = true;
    io.KeyShift = shift;
    frame();
    for (const auto& [label, response] : seen) clicked_while_down = clicked_while_down || response.clicked;
    clicked_while_down = clicked_while_down || hand_clicked;
    io.KeysDown[key] = false;
    io.KeyShift = false;
    frame();
    frame();
    return clicked_while_down;
  };
  auto focused = [&]() -> std::string {
    std::string which;
    for (const auto& [label, response] : seen)
      if (response.focused) which += label;
    if (hand_focused) which += "lien";
    return which;
  };

  frame();
  EXPECT_EQ(focused(), "");
  const struct {
    Key key;
    bool shift;
    const char* focus_after;
  } road[] = {
      {tab, false, "Un"},   {tab, false, "Deux"}, {tab, false, "Trois"}, {tab, false, "lien"},
      {tab, false, "Un"},   {tab, true, "lien"},  {tab, true, "Trois"},  {tab, true, "Deux"},
  };
  for (const auto& step : road) {
    EXPECT_FALSE(press(step.key, step.shift));
    EXPECT_EQ(focused(), step.focus_after) << (step.shift ? "Maj+Tab" : "Tab") << " vers " << step.focus_after;
  }
  // "Deux" holds the focus: Enter and Space press it, and only it.
  for (Key key : {enter, space}) {
    io.KeysDown[key] = true;
    frame();
    EXPECT_TRUE(seen["Deux"].clicked) << (key == enter ? "Entrée" : "Espace");
    EXPECT_FALSE(seen["Un"].clicked || seen["Trois"].clicked || hand_clicked);
    io.KeysDown[key] = false;
    frame();
    frame();
    EXPECT_EQ(focused(), "Deux");
  }
  // The hand-drawn button is pressed with Enter too.
  EXPECT_FALSE(press(tab));
  EXPECT_FALSE(press(tab));
  EXPECT_EQ(focused(), "lien");
  EXPECT_TRUE(press(enter));

  io.ConfigFlags = saved_flags;
  GImGui->NavDisableHighlight = true;
  ImGui::ClearActiveID();
  GImGui->NavId = 0;
}
