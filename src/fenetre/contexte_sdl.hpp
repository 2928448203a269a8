/*
 * SdlContext answers the application over one SDL window, the repaint state it shares with the
 * loop, and a flag saying whether the loop owns the font atlas. The repaint and wake handles it
 * gives out hold that state only weakly, so a task that outlives the window calls into nothing.
 * replace_font_atlas parks a replacement atlas and asks for a repaint; the loop sees it through
 * atlas_pending and takes it with take_pending_atlas before its next frame. The loop also counts
 * frames through frame_drawn and reads close through closing.
 */
#pragma once
// What the shell gives the application: the SDL window's services.
#include <SDL.h>
#include <imgui.h>

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "fenetre/echelle_sdl.hpp"
#include "fenetre/fenetre.hpp"
#include "fenetre/reveil.hpp"
#include "fenetre/textures.hpp"

namespace fenetre {

class SdlContext final : public Context {
 public:
  SdlContext(SDL_Window* window, std::shared_ptr<RepaintState> repaint, bool shares_atlas)
      : window_(window), repaint_(std::move(repaint)), shares_atlas_(shares_atlas) {}

  commun::RepaintHandle repaint_handle() override {
    // The state outlives the window if a task still holds the handle.
    std::weak_ptr<RepaintState> weak = repaint_;
    return commun::RepaintHandle([weak](std::chrono::milliseconds delay) {
      // A request made after the state is gone is dropped.
      if (auto state = weak.lock()) state->request(delay);
    });
  }

  TextureId upload_texture(std::span<const unsigned char> rgba, int width, int height, Filtering filtering) override {
    return upload_rgba_texture(rgba, width, height, filtering);
  }
  void release_texture(TextureId texture) override { release_texture_now(texture); }

  void minimise() override { SDL_MinimizeWindow(window_); }
  bool open_address(const std::string& address) override { return SDL_OpenURL(address.c_str()) == 0; }
  std::map<std::string, std::any>& data_store() override { return store_; }
  std::uint64_t frames_drawn() const override { return frames_; }
  void close() override { closing_ = true; }

  void replace_font_atlas(std::unique_ptr<ImFontAtlas> atlas, std::function<void()> adopt) override {
    // An atlas the GUI context made itself is the context's to free.
    if (!shares_atlas_ || atlas == nullptr || !atlas->IsBuilt()) return;
    // A second replacement before the next frame frees the one still waiting.
    pending_atlas_ = std::move(atlas);
    adopt_pending_ = std::move(adopt);
    // Asks for a repaint with no delay, so the loop turns and swaps the atlas in.
    repaint_->request(std::chrono::milliseconds(0));
  }

  // The atlas waiting for the next frame, with what adopts it; nothing when
  // none waits.
  std::pair<std::unique_ptr<ImFontAtlas>, std::function<void()>> take_pending_atlas() {
    // Moving out leaves both empty, so atlas_pending turns false and a second call returns nulls.
    return {std::move(pending_atlas_), std::exchange(adopt_pending_, nullptr)};
  }
  bool atlas_pending() const { return pending_atlas_ != nullptr; }

  float display_scale() const override { return scale_; }

  void set_loop_companion(LoopCompanion* companion) override { companion_ = companion; }
  LoopCompanion* loop_companion() const { return companion_; }
  std::function<void()> loop_wake() override {
    std::weak_ptr<RepaintState> weak = repaint_;
    return [weak] {
      if (auto state = weak.lock()) state->wake();
    };
  }
  std::pair<int, int> window_origin() const override {
    int x = 0, y = 0;
    SDL_GetWindowPosition(window_, &x, &y);
    return {x, y};
  }
  void* native_window() const override { return native_of(window_).window; }
  void set_display_scale(float scale) { scale_ = scale; }

  void frame_drawn() { ++frames_; }
  bool closing() const { return closing_; }

 private:
  SDL_Window* window_;
  std::shared_ptr<RepaintState> repaint_;
  bool shares_atlas_;
  std::map<std::string, std::any> store_;
  std::uint64_t frames_ = 0;
  bool closing_ = false;
  float scale_ = 1;
  LoopCompanion* companion_ = nullptr;
  std::unique_ptr<ImFontAtlas> pending_atlas_;
  std::function<void()> adopt_pending_;
};

}  // namespace fenetre
