#pragma once
// A Dear ImGui context without a window or renderer, for the tests that run
// real frames: current for its lifetime (the previous one restored after), no
// ini or log file, 60 frames a second, and its font atlas built and given a
// made-up texture id (the GPU is the platform edge).
#include <imgui.h>

#include <cstdint>
#include <functional>

namespace vmr_tests {

class HeadlessGui {
 public:
  // `configure` runs with the context current before the atlas is built: the
  // test's own io settings and its theme set-up.
  explicit HeadlessGui(ImVec2 display_size, const std::function<void(ImGuiIO&)>& configure = {},
                       std::uintptr_t atlas_texture = 1)
      : previous_(ImGui::GetCurrentContext()), context_(ImGui::CreateContext()) {
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.DisplaySize = display_size;
    io.DeltaTime = 1.0f / 60;
    if (configure) configure(io);
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(atlas_texture));
    atlas_size_ = ImVec2(static_cast<float>(w), static_cast<float>(h));
  }
  ~HeadlessGui() {
    ImGui::DestroyContext(context_);
    ImGui::SetCurrentContext(previous_);
  }
  HeadlessGui(const HeadlessGui&) = delete;
  HeadlessGui& operator=(const HeadlessGui&) = delete;

  void make_current() const { ImGui::SetCurrentContext(context_); }
  ImVec2 atlas_size() const { return atlas_size_; }

  // One frame with `body` drawn inside a window covering the display.
  void host_frame(const std::function<void()>& body) const {
    make_current();
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin("hote", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    body();
    ImGui::End();
    ImGui::Render();
  }

 private:
  ImGuiContext* previous_;
  ImGuiContext* context_;
  ImVec2 atlas_size_;
};

}  // namespace vmr_tests
