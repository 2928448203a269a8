#pragma once
// Fonts: the faces stored in the program, the system faces found at start,
// the families built from them, and every (family, size) the panels use baked
// once with the FreeType builder. Dear ImGui 1.86 cannot resize a font at draw
// time without blurring it, so each size is its own baked font.
#include <filesystem>
#include <list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

namespace theme {

enum class Family {
  proportional,  // all ordinary text (the default family)
  ui_bold,       // card titles
  reading,       // the featured excerpt
  bebas,         // headings, buttons, tabs, chips, names
  lato_black,        // the game title, avatar initial
  monospace,     // technical details
};

std::string_view family_name(Family family);

// Text styles.
inline constexpr float heading_size = 30;  // bebas
inline constexpr float body_size = 15;     // proportional
inline constexpr float button_size = 20;   // bebas
inline constexpr float small_size = 13;    // proportional
inline constexpr float mono_size = 13;     // monospace

// The sizes baked for a family, ascending.
std::span<const float> baked_sizes(Family family);

// Of `sizes` (ascending, not empty), the one to draw `wanted` with: the exact
// size, else the nearest (ties go to the larger one, which scales down cleanly).
float nearest_size(std::span<const float> sizes, float wanted);

// The baked font of that family closest to that size on the current GUI
// context; the context's default font when the theme was not set up.
ImFont* font(Family family, float size);

// ---- Registration -----------------------------------------------------------

// System faces, looked up in the system font folder: name, then file name.
struct SystemFace {
  std::string_view name;
  std::string_view file;
};
inline constexpr SystemFace system_faces[] = {
    {"segoe", "segoeui.ttf"}, {"segoe-gras", "seguisb.ttf"}, {"palatino", "pala.ttf"}};

// Larger system files are not read.
inline constexpr std::uintmax_t max_system_font_bytes = 33554431;

// True when FreeType can open the bytes as a face.
bool font_loads(std::span<const unsigned char> bytes);

// A font's bytes with its registered name.
struct FontFace {
  std::string name;
  std::vector<unsigned char> owned;       // read from disk
  std::span<const unsigned char> stored;  // or stored in the program
  std::span<const unsigned char> bytes() const { return owned.empty() ? stored : owned; }
};

// The faces registered for this start: `bebas`, `lato-black`, then each system
// face of `folder` whose file can be read, is small enough and loads. Nothing
// is reported for a missing face; without a folder none is registered.
std::vector<FontFace> register_fonts(const std::optional<std::filesystem::path>& system_folder);

// The registered fonts tried before the defaults for a family, in order
// (only names present in `registered`).
std::vector<std::string> family_list(Family family, std::span<const std::string> registered);

// Adds every baked (family, size) to the current context's atlas, builds it
// with FreeType, and makes proportional at the body size the default font.
// False when the atlas could not be built: the atlas then holds the toolkit's
// own default font only, and lookups fall back to it.
// `scale`: pixels per logical point. Each size is baked at size × scale
// pixels and drawn at its size in points (the font's scale is 1 / scale), so
// that the window, whose framebuffer is `scale` times its points, shows
// every glyph texel on one pixel.
bool bake_fonts(std::span<const FontFace> faces, float scale = 1);

// A baked (family, size).
struct BakedFont {
  float size;
  ImFont* font;
};

// Fonts baked before any GUI context exists, on any thread, into an atlas
// that the context will share: the window thread adopts them with setup().
// Baking is most of what start-up costs, and it needs neither the window nor
// the GL context, so it runs while they are made.
// What a bake holds: the launcher's own texts, enough for the first frame and
// about half the work, or every script that news and player names may hold.
enum class Coverage { launcher_texts, full };

struct PreparedFonts {
  bool built = false;
  Coverage coverage = Coverage::full;
  float scale = 1;  // pixels per logical point the fonts were baked for
  std::vector<std::string> registered;
  std::list<std::vector<unsigned char>> font_data;  // system fonts the atlas reads
  std::vector<BakedFont> fonts[6];                  // by Family, ascending sizes
};

// Registers the faces of `system_folder` and bakes every (family, size) into
// `atlas` (its 8-bit pixels, which the window uploads as they are). Touches
// no GUI context.
PreparedFonts prepare_fonts(ImFontAtlas& atlas, const std::optional<std::filesystem::path>& system_folder,
                            Coverage coverage = Coverage::full, float scale = 1);

// Makes prepared fonts those of the current context, whose atlas must be the
// one they were baked into. False when that atlas could not be built: it then
// holds the toolkit's own default font only.
bool adopt_fonts(PreparedFonts&& prepared);

// Names of the fonts registered on the current context by the last setup.
std::vector<std::string> registered_font_names();

// The scale the current context's fonts were baked for (1 without a theme).
float fonts_scale();

}  // namespace theme
