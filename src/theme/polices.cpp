#include "theme/polices.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <system_error>

#include <ft2build.h>
#include FT_FREETYPE_H
#include <imgui_freetype.h>

#include "journal/journal.hpp"
#include "theme/etat.hpp"

namespace resources {
std::span<const unsigned char> font_bebas();
std::span<const unsigned char> font_lato_black();
std::span<const unsigned char> font_noto_sans();
std::span<const unsigned char> font_dejavu_sans();
std::span<const unsigned char> font_dejavu_mono();
}  // namespace resources

namespace theme {

namespace {

namespace fs = std::filesystem;

// What the panels draw with, per family.
constexpr float proportional_sizes[] = {13, 14, 15, 16};
constexpr float ui_bold_sizes[] = {16};
constexpr float reading_sizes[] = {17};
constexpr float bebas_sizes[] = {13, 15, 17, 18, 20, 22, 24, 26, 30, 32, 40, 46};
constexpr float lato_black_sizes[] = {18, 24};
constexpr float mono_sizes[] = {13};

// Glyphs baked per font. Baking is what start-up pays for, so each range is
// what the texts of that font can hold:
// - text faces: Latin with Latin-1, Extended-A and -B, Greek, Cyrillic, general
//   punctuation (… · U+202F), currency, arrows, a few symbols;
constexpr ImWchar text_ranges[] = {
    0x0020, 0x024F, 0x0370, 0x03FF, 0x0400, 0x04FF, 0x2000, 0x206F, 0x20A0, 0x20BF,
    0x2122, 0x2122, 0x2190, 0x21FF, 0x2212, 0x2212, 0x2713, 0x2713, 0xFFFD, 0xFFFD, 0,
};
// - display faces up to 26 (labels, names): Latin, Latin-1, Extended-A, basic
//   Cyrillic, the punctuation, euro sign and arrows the launcher writes;
constexpr ImWchar display_ranges[] = {
    0x0020, 0x017F, 0x0400, 0x045F, 0x2010, 0x2027, 0x202F, 0x203A, 0x20AC, 0x20AC,
    0x2190, 0x2193, 0xFFFD, 0xFFFD, 0,
};
// - large display sizes (headings and titles): the same without Cyrillic.
constexpr ImWchar large_display_ranges[] = {
    0x0020, 0x017F, 0x2010, 0x2027, 0x202F, 0x203A, 0x20AC, 0x20AC, 0x2190, 0x2193, 0xFFFD, 0xFFFD, 0,
};

// - the first atlas, before the first frame: what the launcher's own French
//   and English texts hold (Latin, Latin-1, Extended-A, the punctuation, euro
//   sign, arrows and symbols above); news and player names in other scripts
//   wait for the full bake, which takes about twice as long.
constexpr ImWchar launcher_text_ranges[] = {
    0x0020, 0x017F, 0x2010, 0x2027, 0x202F, 0x203A, 0x20AC, 0x20AC, 0x2122, 0x2122,
    0x2190, 0x2193, 0x2212, 0x2212, 0x2713, 0x2713, 0xFFFD, 0xFFFD, 0,
};

const ImWchar* ranges_for(Family family, float size, Coverage coverage) {
  const bool display = family == Family::bebas || family == Family::lato_black;
  if (coverage == Coverage::launcher_texts) return display ? large_display_ranges : launcher_text_ranges;
  if (!display) return text_ranges;
  return size < 30 ? display_ranges : large_display_ranges;
}

// Light hinting keeps body text crisp at 13 to 17 pixels; the display faces
// are drawn large and in capitals, where it shows little and costs most of
// the bake (FreeType's auto-hinter analyses every glyph).
unsigned int hinting_for(Family family) {
  const bool display = family == Family::bebas || family == Family::lato_black;
  return display ? ImGuiFreeTypeBuilderFlags_NoHinting : ImGuiFreeTypeBuilderFlags_LightHinting;
}

std::size_t index_of(Family family) { return static_cast<std::size_t>(family); }

constexpr Family all_families[] = {Family::proportional, Family::ui_bold, Family::reading,
                                   Family::bebas,        Family::lato_black,  Family::monospace};

std::optional<std::vector<unsigned char>> read_small_file(const fs::path& path) {
  std::error_code error;
  const auto size = fs::file_size(path, error);
  if (error || size > max_system_font_bytes || size == 0) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<unsigned char> bytes(static_cast<std::size_t>(size));
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (in.gcount() != static_cast<std::streamsize>(bytes.size())) return std::nullopt;
  return bytes;
}

// The toolkit's default fonts that end every list (wide Unicode coverage).
std::vector<std::span<const unsigned char>> default_fonts(Family family) {
  if (family == Family::monospace) return {resources::font_dejavu_mono(), resources::font_dejavu_sans()};
  return {resources::font_noto_sans(), resources::font_dejavu_sans()};
}

ImFont* add_chain(ImFontAtlas& atlas, std::span<const std::span<const unsigned char>> chain, float size,
                  const ImWchar* ranges, unsigned int builder_flags, std::string_view debug_name, float scale) {
  ImFont* font = nullptr;
  bool first = true;
  for (auto bytes : chain) {
    ImFontConfig config;
    // The bytes outlive the atlas's use of them (program data or the
    // context's state). ImGui 1.86 copies a font it is told it does not own
    // (26 MiB in all, every start), so it is told it owns them, then told
    // otherwise once added, so that it never frees them.
    config.FontData = const_cast<unsigned char*>(bytes.data());
    config.FontDataSize = static_cast<int>(bytes.size());
    config.FontDataOwnedByAtlas = true;
    config.SizePixels = size * scale;
    config.GlyphRanges = ranges;
    config.MergeMode = !first;
    config.OversampleH = 1;
    config.OversampleV = 1;
    config.FontBuilderFlags = builder_flags;
    auto name = std::string(debug_name).substr(0, sizeof(config.Name) - 1);
    std::copy(name.begin(), name.end(), config.Name);
    font = atlas.AddFont(&config);
    atlas.ConfigData.back().FontDataOwnedByAtlas = false;
    first = false;
  }
  return font;
}

}  // namespace

std::string_view family_name(Family family) {
  switch (family) {
    case Family::proportional: return "proportionnelle";
    case Family::ui_bold: return "ui-gras";
    case Family::reading: return "courant";
    case Family::bebas: return "bebas";
    case Family::lato_black: return "lato-black";
    case Family::monospace: return "chasse-fixe";
  }
  return "";
}

std::span<const float> baked_sizes(Family family) {
  switch (family) {
    case Family::proportional: return proportional_sizes;
    case Family::ui_bold: return ui_bold_sizes;
    case Family::reading: return reading_sizes;
    case Family::bebas: return bebas_sizes;
    case Family::lato_black: return lato_black_sizes;
    case Family::monospace: return mono_sizes;
  }
  return proportional_sizes;
}

float nearest_size(std::span<const float> sizes, float wanted) {
  float best = sizes.front();
  for (float size : sizes) {
    float gap = std::abs(size - wanted);
    float best_gap = std::abs(best - wanted);
    if (gap < best_gap || (gap == best_gap && size > best)) best = size;
  }
  return best;
}

ImFont* font(Family family, float size) {
  if (const detail::ThemeState* state = detail::current_state()) {
    const auto& baked = state->fonts[index_of(family)];
    if (!baked.empty()) {
      const detail::BakedFont* best = &baked.front();
      for (const auto& candidate : baked) {
        float gap = std::abs(candidate.size - size);
        float best_gap = std::abs(best->size - size);
        if (gap < best_gap || (gap == best_gap && candidate.size > best->size)) best = &candidate;
      }
      return best->font;
    }
  }
  if (ImGui::GetCurrentContext() == nullptr) return nullptr;
  ImGuiIO& io = ImGui::GetIO();
  if (io.FontDefault != nullptr) return io.FontDefault;
  return io.Fonts->Fonts.empty() ? nullptr : io.Fonts->Fonts[0];
}

bool font_loads(std::span<const unsigned char> bytes) {
  if (bytes.empty()) return false;
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) return false;
  FT_Face face = nullptr;
  const bool ok =
      FT_New_Memory_Face(library, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &face) == 0 && face != nullptr;
  if (face != nullptr) FT_Done_Face(face);
  FT_Done_FreeType(library);
  return ok;
}

std::vector<FontFace> register_fonts(const std::optional<fs::path>& system_folder) {
  std::vector<FontFace> faces;
  faces.push_back(FontFace{"bebas", {}, resources::font_bebas()});
  faces.push_back(FontFace{"lato-black", {}, resources::font_lato_black()});
  if (!system_folder) return faces;
  for (const SystemFace& face : system_faces) {
    auto bytes = read_small_file(*system_folder / face.file);
    if (!bytes || !font_loads(*bytes)) continue;
    faces.push_back(FontFace{std::string(face.name), std::move(*bytes), {}});
  }
  return faces;
}

std::vector<std::string> family_list(Family family, std::span<const std::string> registered) {
  std::vector<std::string_view> wanted;
  switch (family) {
    case Family::proportional: wanted = {"segoe"}; break;
    case Family::ui_bold: wanted = {"segoe-gras", "segoe"}; break;
    case Family::reading: wanted = {"palatino", "segoe"}; break;
    case Family::bebas: wanted = {"bebas"}; break;
    case Family::lato_black: wanted = {"lato-black"}; break;
    case Family::monospace: break;
  }
  std::vector<std::string> list;
  for (auto name : wanted) {
    if (std::find(registered.begin(), registered.end(), name) != registered.end()) list.emplace_back(name);
  }
  return list;
}

namespace {

// Bakes `faces` into `atlas` without touching any GUI context: the result
// may be made on another thread and adopted later.
PreparedFonts bake_into(ImFontAtlas& atlas, std::vector<FontFace> faces, Coverage coverage, float scale) {
  PreparedFonts prepared;
  prepared.coverage = coverage;
  prepared.scale = scale > 0 && std::isfinite(scale) ? scale : 1;
  atlas.Clear();
  atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
  atlas.FontBuilderFlags = 0;  // per font: hinting_for
  // The bakes fill about 1800 rows of 1024: rounded up to a power of two,
  // the rows left over would be cleared and uploaded for nothing at every
  // start.
  atlas.Flags |= ImFontAtlasFlags_NoPowerOfTwoHeight;

  for (const auto& face : faces) prepared.registered.push_back(face.name);

  // System fonts read from disk move into the result, so the atlas stays
  // valid (and can be rebuilt) as long as whoever adopts them keeps them.
  std::vector<std::pair<std::string, std::span<const unsigned char>>> data;
  for (auto& face : faces) {
    if (face.owned.empty()) {
      data.emplace_back(face.name, face.stored);
    } else {
      prepared.font_data.push_back(std::move(face.owned));
      data.emplace_back(face.name, prepared.font_data.back());
    }
  }

  struct Baked {
    std::vector<std::span<const unsigned char>> chain;
    float size;
    const ImWchar* ranges;
    ImFont* font;
  };
  std::vector<Baked> baked;
  for (Family family : all_families) {
    std::vector<std::span<const unsigned char>> chain;
    for (const auto& name : family_list(family, prepared.registered)) {
      auto found = std::find_if(data.begin(), data.end(), [&](const auto& entry) { return entry.first == name; });
      if (found != data.end()) chain.push_back(found->second);
    }
    for (auto bytes : default_fonts(family)) chain.push_back(bytes);
    for (float size : baked_sizes(family)) {
      // Families that resolve to the same faces (no system font) share bakes.
      const ImWchar* ranges = ranges_for(family, size, coverage);
      auto same = std::find_if(baked.begin(), baked.end(), [&](const Baked& b) {
        return b.size == size && b.ranges == ranges && std::ranges::equal(b.chain, chain, [](auto x, auto y) {
                 return x.data() == y.data();
               });
      });
      ImFont* made = nullptr;
      if (same != baked.end()) {
        made = same->font;
      } else {
        auto debug_name = std::string(family_name(family)) + " " + std::to_string(static_cast<int>(size));
        made = add_chain(atlas, chain, size, ranges, hinting_for(family), debug_name, prepared.scale);
        baked.push_back({chain, size, ranges, made});
      }
      prepared.fonts[index_of(family)].push_back({size, made});
    }
  }
  prepared.built = atlas.Build();
  // Drawn at their size in points: the toolkit's own text (fields, hover
  // texts) measures and lays out in points too.
  for (ImFont* font : atlas.Fonts) font->Scale = 1 / prepared.scale;
  return prepared;
}

}  // namespace

PreparedFonts prepare_fonts(ImFontAtlas& atlas, const std::optional<fs::path>& system_folder, Coverage coverage,
                            float scale) {
  // The atlas stays in its 8-bit form: the window uploads that as is.
  return bake_into(atlas, register_fonts(system_folder), coverage, scale);
}

bool adopt_fonts(PreparedFonts&& prepared) {
  detail::ThemeState& state = detail::attach_state();
  ImGuiIO& io = ImGui::GetIO();
  state.registered = std::move(prepared.registered);
  state.font_data = std::move(prepared.font_data);
  for (std::size_t i = 0; i < std::size(state.fonts); ++i) state.fonts[i] = std::move(prepared.fonts[i]);
  state.scale = prepared.built ? prepared.scale : 1;
  if (prepared.built) {
    io.FontDefault = font(Family::proportional, body_size);
    return true;
  }
  journal::log_line("polices : l'atlas n'a pas pu être construit, police par défaut de la boîte à outils");
  for (auto& baked : state.fonts) baked.clear();
  io.FontDefault = nullptr;
  ImFontAtlas& atlas = *io.Fonts;
  atlas.Clear();
  atlas.AddFontDefault();
  atlas.Build();
  return false;
}

bool bake_fonts(std::span<const FontFace> faces, float scale) {
  ImGui::GetIO().FontDefault = nullptr;
  return adopt_fonts(
      bake_into(*ImGui::GetIO().Fonts, std::vector<FontFace>(faces.begin(), faces.end()), Coverage::full, scale));
}

float fonts_scale() {
  const detail::ThemeState* state = detail::current_state();
  return state == nullptr ? 1 : state->scale;
}

std::vector<std::string> registered_font_names() {
  const detail::ThemeState* state = detail::current_state();
  return state == nullptr ? std::vector<std::string>{} : state->registered;
}

}  // namespace theme
