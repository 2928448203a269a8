/*
 * Attaches the theme state to the current GUI context with the store and repaint handle, then
 * adopts prepared fonts or registers and bakes them, applies the style, and uploads the gradient
 * strips only when a store is given.
 */
#include "theme/theme.hpp"

#include "plateforme/plateforme.hpp"
#include "theme/etat.hpp"

namespace theme {

std::optional<std::filesystem::path> default_system_fonts_folder() { return plateforme::system_fonts_folder(); }

SetupResult setup(const SetupInputs& inputs) {
  detail::ThemeState& state = detail::attach_state();
  state.store = inputs.store;
  state.repaint = inputs.repaint;

  SetupResult result;
  if (inputs.prepared != nullptr) {
    result.fonts_built = adopt_fonts(std::move(*inputs.prepared));
  } else {
    const std::vector<FontFace> faces = register_fonts(inputs.system_fonts_folder);
    result.fonts_built = bake_fonts(faces, inputs.scale);
  }
  result.registered_fonts = registered_font_names();

  // The dark and light starting points give the same style (see apply_style).
  apply_style(ImGui::GetStyle(), Scheme::dark);

  if (inputs.store != nullptr) store_gradient_textures(*inputs.store, inputs.upload);
  return result;
}

}  // namespace theme
