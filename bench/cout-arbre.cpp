// What the reader's snapshot adds to a frame: the launcher's whole frame
// drawn without a window, in blocks that alternate between nobody listening
// and the tree recorded, for two windows a reader meets (the first start,
// a download). Prints, per window, the median frame time of each side in
// microseconds and the nodes recorded.
//   vmr-bench-arbre [FRAMES_PER_BLOCK] [BLOCKS]
#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "commun/fenetre_factice.hpp"
#include "commun/gui_sans_fenetre.hpp"
#include "interface/actions.hpp"
#include "interface/cadre.hpp"
#include "theme/accessibilite.hpp"
#include "theme/theme.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

maj::UpdatePlan plan_of(const char* version, std::uint64_t zip) {
  maj::UpdatePlan plan;
  plan.version = *maj::parse_version(version);
  plan.manifest.version = version;
  plan.zip_size_known = true;
  plan.zip_size = zip;
  return plan;
}

struct Side {
  std::vector<double> micros;
  std::size_t nodes = 0;
};

// One block of frames; the tree recorded when `listening`.
void block(vmr_tests::HeadlessGui& gui, vmr_tests::FakeContext& shell, interface::AppState& state, bool listening,
           int frames, Side& side) {
  for (int i = 0; i < frames; ++i) {
    gui.make_current();
    const auto start = Clock::now();
    ImGui::NewFrame();
    if (listening) theme::a11y::begin_frame("Velmora Online", {});
    (void)interface::draw_frame(shell, state);
    interface::follow_frame(state);
    if (listening) side.nodes = theme::a11y::end_frame().nodes.size();
    ImGui::Render();
    side.micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    ++shell.frames;
  }
  if (listening) theme::a11y::stop();
}

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
  const int blocks = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;
  vmr_tests::FakeContext shell;
  vmr_tests::HeadlessGui gui(ImVec2(1280, 760), [&shell](ImGuiIO& io) {
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    for (int key = 0; key < ImGuiKey_COUNT; ++key) io.KeyMap[key] = key;
    auto upload = [&shell](std::span<const unsigned char> rgba, int w, int h, theme::Filtering) -> ImTextureID {
      return reinterpret_cast<ImTextureID>(shell.upload_texture(rgba, w, h, fenetre::Filtering::linear));
    };
    theme::setup({upload, &shell.data_store(), {}, std::nullopt});
  });

  struct Window {
    const char* name;
    void (*setup)(interface::AppState&);
  };
  const Window windows[] = {
      {"premier-demarrage",
       [](interface::AppState& s) {
         s.update_status = interface::status::Idle{};
         s.update_plan = plan_of("1.0.0", 1536ull << 20);
         s.folder_display_text = "/jeux/Velmora Online";
       }},
      {"telechargement",
       [](interface::AppState& s) {
         s.update_plan = plan_of("1.0.0", 1000);
         s.update_status = interface::status::Progress{true, 1000, 655};
       }},
  };
  for (const Window& window : windows) {
    interface::AppState state;
    window.setup(state);
    Side off, on;
    block(gui, shell, state, false, frames, off);  // warm-up, not counted
    off.micros.clear();
    for (int b = 0; b < blocks; ++b) {
      // The first side changes at each block.
      block(gui, shell, state, b % 2 != 0, frames, b % 2 != 0 ? on : off);
      block(gui, shell, state, b % 2 == 0, frames, b % 2 == 0 ? on : off);
    }
    const double without = median(off.micros), with = median(on.micros);
    std::printf("%s sans %.1f avec %.1f surcout %.1f noeuds %zu\n", window.name, without, with, with - without,
                on.nodes);
  }
  return 0;
}
