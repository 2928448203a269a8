/*
 * Bakes the theme's gradients into RGBA strips one texel thick, uploads them as linear-filtered
 * textures and keeps their handles in the caller's data store under `textures_key`. Drawing code
 * later finds them through the state attached to the current ImGui context. Lookups succeed only
 * if that state points to the same store; otherwise they give null or empty handles.
 */
#include <algorithm>
#include <any>
#include <cmath>

#include "theme/etat.hpp"
#include "theme/textures.hpp"

namespace theme {

namespace {

using namespace colours;

// Rounds to the nearest byte and clamps, so a blend of 0 and 255 at u = 0.5 gives 127.5, stored as
// 128.
unsigned char channel(double from, double to, double u) {
  double value = std::round(from + (to - from) * u);
  return static_cast<unsigned char>(std::clamp(value, 0.0, 255.0));
}

}  // namespace

Image build_gradient(std::span<const GradientStop> stops, GradientDirection direction) {
  Image image;
  image.width = direction == GradientDirection::left_to_right ? gradient_length : 1;
  image.height = direction == GradientDirection::left_to_right ? 1 : gradient_length;
  // A row or a column holds the same gradient_length texels, so the buffer size does not depend on
  // direction. With no stops it stays all zero, fully transparent.
  image.rgba.assign(static_cast<std::size_t>(gradient_length) * 4, 0);
  if (stops.empty()) return image;

  for (int i = 0; i < gradient_length; ++i) {
    // t runs from 0 at the first texel to exactly 1 at the last. Stops must be in ascending
    // position: a t at or before the first stop keeps that stop's colour with u = 0, and one at or
    // past the last stop takes the last colour.
    const double t = static_cast<double>(i) / (gradient_length - 1);
    Colour a = stops.front().colour;
    Colour b = a;
    double u = 0;
    if (t >= stops.back().position) {
      a = b = stops.back().colour;
    } else if (t > stops.front().position) {
      // The pair that encloses t; a t on a stop takes that stop's colour.
      for (std::size_t k = 0; k + 1 < stops.size(); ++k) {
        if (t < stops[k + 1].position) {
          a = stops[k].colour;
          b = stops[k + 1].colour;
          // With the button stops 0, 0.55, 1, t = 0.275 falls in the first pair with u = 0.5. Two
          // stops at the same position give span 0 and u = 0 instead of a division by zero.
          const double span = stops[k + 1].position - stops[k].position;
          u = span > 0 ? (t - stops[k].position) / span : 0;
          break;
        }
      }
    }
    unsigned char* texel = &image.rgba[static_cast<std::size_t>(i) * 4];
    texel[0] = channel(a.r, b.r, u);
    texel[1] = channel(a.g, b.g, u);
    texel[2] = channel(a.b, b.b, u);
    texel[3] = channel(a.a, b.a, u);
  }
  return image;
}

Image build_button_gradient() {
  const GradientStop stops[] = {{0, gold_top}, {0.55, gold}, {1, gold_bottom}};
  return build_gradient(stops, GradientDirection::top_to_bottom);
}

Image build_headline_veil() {
  const GradientStop stops[] = {{0, body.with_alpha(242)}, {0.45, body.with_alpha(191)}, {1, body.with_alpha(26)}};
  return build_gradient(stops, GradientDirection::left_to_right);
}

Image build_bottom_fade() {
  const GradientStop stops[] = {{0, card.with_alpha(0)}, {0.7, card}, {1, card}};
  return build_gradient(stops, GradientDirection::top_to_bottom);
}

void store_gradient_textures(DataStore& store, const UploadTexture& upload) {
  auto send = [&](const Image& image) -> ImTextureID {
    if (!upload) return nullptr;
    // Without an upload function every handle stays null, yet the store still gets a
    // GradientTextures entry.
    return upload(image.rgba, image.width, image.height, Filtering::linear);
  };
  GradientTextures textures;
  textures.button_gradient = send(build_button_gradient());
  textures.headline_veil = send(build_headline_veil());
  textures.bottom_fade = send(build_bottom_fade());
  // Replaces any earlier entry under the key.
  store[textures_key] = textures;
}

const GradientTextures* gradient_textures() {
  const detail::ThemeState* state = detail::current_state();
  if (state == nullptr || state->store == nullptr) return nullptr;
  auto found = state->store->find(textures_key);
  if (found == state->store->end()) return nullptr;
  // any_cast on a pointer yields null when the stored value is of another type.
  return std::any_cast<GradientTextures>(&found->second);
}

GradientTextures current_gradient_textures() {
  const GradientTextures* textures = gradient_textures();
  // Missing state, store or entry gives default-constructed handles rather than a null pointer.
  return textures == nullptr ? GradientTextures{} : *textures;
}

}  // namespace theme
