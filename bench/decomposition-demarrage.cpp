// vmr-bench-demarrage: what the launcher's own start-up steps cost on the CPU
// before its first frame, without a window, each measured several times on a
// fresh GUI context: the theme (fonts baked with FreeType, style, gradient
// strips) and the background picture's decoding; and, for comparison, what
// turning the atlas into RGBA pixels would cost (the launcher's window uploads
// its 8-bit pixels as they are; the bare window's backend converts its default
// font, which is the bare window's share).
//
//   vmr-bench-demarrage [REPETITIONS]
// Prints "theme <ms> atlas <ms> atlas_nu <ms> fond <ms> atlas_taille <w>x<h>
// sources <n> copies_mio <MiB> complet <ms> complet_taille <w>x<h>", medians in
// milliseconds; sources is the number of font sources given to the first
// atlas, copies_mio what the atlas holds as its own copies of font files,
// complet the full atlas baked after the first frame.
#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "theme/theme.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Textures are not the subject here: a non-null id stands for each upload.
ImTextureID fake_upload(std::span<const unsigned char>, int, int, theme::Filtering) {
  return reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(1));
}

}  // namespace

int main(int argc, char** argv) {
  const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  std::vector<double> theme_ms, full_ms, atlas_ms, bare_atlas_ms, background_ms;
  int width = 0, height = 0, full_width = 0, full_height = 0;
  int sources = 0;
  double copied_mib = 0;
  for (int i = 0; i < repetitions; ++i) {
    {
      // As the launcher starts: the fonts of its own texts baked into the
      // atlas the context shares, then the theme set up with them.
      ImFontAtlas shared;
      auto start = Clock::now();
      theme::PreparedFonts prepared =
          theme::prepare_fonts(shared, theme::default_system_fonts_folder(), theme::Coverage::launcher_texts);
      ImGui::CreateContext(&shared);
      ImGui::GetIO().IniFilename = nullptr;
      theme::DataStore store;
      theme::SetupInputs inputs{fake_upload, &store, {}};
      inputs.prepared = &prepared;
      theme::setup(inputs);
      theme_ms.push_back(ms_since(start));
      const ImFontAtlas& fonts = *ImGui::GetIO().Fonts;
      sources = fonts.ConfigData.Size;
      copied_mib = 0;
      for (const ImFontConfig& config : fonts.ConfigData) {
        if (config.FontDataOwnedByAtlas) copied_mib += config.FontDataSize / 1048576.0;
      }
      width = fonts.TexWidth;
      height = fonts.TexHeight;

      // Baked aside once the first frame is up.
      ImFontAtlas full;
      start = Clock::now();
      (void)theme::prepare_fonts(full, theme::default_system_fonts_folder(), theme::Coverage::full);
      full_ms.push_back(ms_since(start));
      full_width = full.TexWidth;
      full_height = full.TexHeight;

      unsigned char* pixels = nullptr;
      int w = 0, h = 0;
      start = Clock::now();
      ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
      atlas_ms.push_back(ms_since(start));

      start = Clock::now();
      const bool decoded = theme::load_background_picture(fake_upload).has_value();
      background_ms.push_back(ms_since(start));
      if (!decoded) std::fprintf(stderr, "image de fond non décodée\n");
      ImGui::DestroyContext();
    }
    {
      ImGui::CreateContext();
      unsigned char* pixels = nullptr;
      int w = 0, h = 0;
      const auto start = Clock::now();
      ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);  // builds the default font first
      bare_atlas_ms.push_back(ms_since(start));
      ImGui::DestroyContext();
    }
  }
  std::printf(
      "theme %.1f atlas %.1f atlas_nu %.1f fond %.1f atlas_taille %dx%d sources %d copies_mio %.1f complet %.1f "
      "complet_taille %dx%d\n",
      median(theme_ms), median(atlas_ms), median(bare_atlas_ms), median(background_ms), width, height, sources,
      copied_mib, median(full_ms), full_width, full_height);
  return 0;
}
