#include "interface/reperes.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "plateforme/plateforme.hpp"

namespace interface::landmarks {

namespace {

struct Recorder {
  std::filesystem::path file;
  std::string frame;
  std::string written;
};

// Read once: the switch cannot change while the launcher runs.
Recorder* recorder() {
  static Recorder* const instance = []() -> Recorder* {
    const char* path = std::getenv("VMR_REPERES");
    if (path == nullptr || *path == '\0') return nullptr;
    auto* r = new Recorder;  // lives as long as the process
    r->file = plateforme::path_from_utf8(path);
    return r;
  }();
  return instance;
}

}  // namespace

bool enabled() { return recorder() != nullptr; }

void note(std::string_view name, ImVec2 min, ImVec2 max, std::string_view state) {
  Recorder* r = recorder();
  if (r == nullptr) return;
  // One line per widget: a state holding a line break (a post's title) must not start another.
  std::string word(state);
  for (char& c : word) {
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  }
  // In window pixels: the layout is in points, the framebuffer scale apart.
  const ImVec2 k = ImGui::GetCurrentContext() != nullptr ? ImGui::GetIO().DisplayFramebufferScale : ImVec2(1, 1);
  fmt::format_to(std::back_inserter(r->frame), "{} {} {} {} {} {}\n", name, std::lround(min.x * k.x),
                 std::lround(min.y * k.y), std::lround(max.x * k.x), std::lround(max.y * k.y), word);
}

void note_last_item(std::string_view name, std::string_view state) {
  if (!enabled()) return;
  note(name, ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), state);
}

void end_frame() {
  Recorder* r = recorder();
  if (r == nullptr) return;
  if (r->frame != r->written) {
    std::filesystem::path partial = r->file;
    partial += ".partiel";
    {
      std::ofstream out(partial, std::ios::binary | std::ios::trunc);
      out << r->frame;
    }
    std::error_code ignored;
    std::filesystem::rename(partial, r->file, ignored);
    r->written = r->frame;
  }
  r->frame.clear();
}

}  // namespace interface::landmarks
