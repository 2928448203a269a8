#pragma once
// Textures the theme makes: the three gradient strips and the background
// picture. The theme never talks to the GPU itself: whoever sets it up hands
// over an upload function, and the textures it returns are kept in the GUI
// context's data store (the caller's) so that any drawing code can fetch them.
#include <any>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <imgui.h>

#include "commun/texture.hpp"
#include "theme/palette.hpp"

namespace theme {

using Filtering = commun::Filtering;

// Uploads straight RGBA pixels (edges clamped); a null id means it failed.
using UploadTexture =
    std::function<ImTextureID(std::span<const unsigned char> rgba, int width, int height, Filtering filtering)>;

// The GUI context's long-lived data store, owned by the window shell.
using DataStore = std::map<std::string, std::any>;

// ---- Gradient strips --------------------------------------------------------

enum class GradientDirection { top_to_bottom, left_to_right };

struct GradientStop {
  double position;  // 0…1, increasing
  Colour colour;
};

struct Image {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> rgba;  // straight RGBA, rows top to bottom
};

inline constexpr int gradient_length = 64;

// 64 texels, one texel wide: 1 × 64 for top-to-bottom, 64 × 1 for left-to-right.
Image build_gradient(std::span<const GradientStop> stops, GradientDirection direction);

// The three strips by name.
Image build_button_gradient();  // primary button body: #F2D27E, #D4A640 at 0.55, #B98A2C
Image build_headline_veil();       // featured post veil: #060912 from alpha 242 to 191 to 26
Image build_bottom_fade();       // card picture fade: #0F1729 from clear to opaque at 0.7

// Kept together under this key of the data store. A null member counts as
// missing: the drawing code then falls back (flat gold button, no veil, no fade).
inline constexpr const char* textures_key = "vmr-textures";

struct GradientTextures {
  ImTextureID button_gradient = nullptr;
  ImTextureID headline_veil = nullptr;
  ImTextureID bottom_fade = nullptr;
};

// Builds and uploads the three strips and stores them under `textures_key`.
void store_gradient_textures(DataStore& store, const UploadTexture& upload);

// The strips of the store attached to the current GUI context (by `setup`),
// or null when there are none.
const GradientTextures* gradient_textures();
// The same by value: every member null when there are none.
GradientTextures current_gradient_textures();

// ---- Background picture -----------------------------------------------------

struct Picture {
  ImTextureID texture = nullptr;
  int width = 0;
  int height = 0;
};

// The embedded JPEG "une-saison", decoded; none when it cannot be decoded.
std::optional<Image> decode_background_picture();
// Decodes a JPEG (or PNG/BMP) held in memory, within a size limit.
std::optional<Image> decode_picture(std::span<const unsigned char> bytes);
// Decoded and uploaded with linear filtering; none when either step fails
// (the panels then draw no picture).
std::optional<Picture> load_background_picture(const UploadTexture& upload);
// The same with a picture decoded beforehand (possibly on another thread).
std::optional<Picture> upload_picture(const std::optional<Image>& image, const UploadTexture& upload);

}  // namespace theme
