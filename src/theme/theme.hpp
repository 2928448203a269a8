#pragma once
// The launcher's look, set up once on the current GUI context when the
// application state is created, then read at every frame.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "commun/repeindre.hpp"
#include "theme/bouton.hpp"
#include "theme/clavier.hpp"
#include "theme/icones.hpp"
#include "theme/palette.hpp"
#include "theme/polices.hpp"
#include "theme/progression.hpp"
#include "theme/style.hpp"
#include "theme/texte.hpp"
#include "theme/textures.hpp"
#include "theme/widgets.hpp"

namespace theme {

// The system font folder of the platform (none on Linux).
std::optional<std::filesystem::path> default_system_fonts_folder();

struct SetupInputs {
  UploadTexture upload{};          // for the gradient strips
  DataStore* store = nullptr;      // where the strips are kept (`vmr-textures`)
  commun::RepaintHandle repaint{}; // animated widgets ask for their next frame here
  // Where the system fonts are looked for; none registers no system font.
  std::optional<std::filesystem::path> system_fonts_folder = default_system_fonts_folder();
  // Fonts already baked into the context's atlas (prepare_fonts); when given,
  // they are adopted and system_fonts_folder is not read again.
  PreparedFonts* prepared = nullptr;
  // Pixels per logical point, for fonts baked here (prepared fonts carry theirs).
  float scale = 1;
};

struct SetupResult {
  bool fonts_built = false;                   // false: the toolkit's own default font only
  std::vector<std::string> registered_fonts;  // bebas, lato-black, then system faces found
};

// Fonts (registered and baked), the style of both schemes, then the three
// gradient strips stored under `vmr-textures`. The background picture is
// loaded separately (load_background_picture) by whoever keeps it.
SetupResult setup(const SetupInputs& inputs);

}  // namespace theme
