#pragma once
// The window shell stood in for the tests that draw real toolkit frames
// without a window: nothing reaches a GPU or a browser; what the panels ask
// of the shell is counted or recorded.
#include <imgui.h>

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "fenetre/fenetre.hpp"

namespace vmr_tests {

class FakeContext final : public fenetre::Context {
 public:
  commun::RepaintHandle repaint_handle() override { return {}; }
  fenetre::TextureId upload_texture(std::span<const unsigned char>, int, int, fenetre::Filtering) override {
    return ++textures_;
  }
  void release_texture(fenetre::TextureId) override {}
  void minimise() override { ++minimised; }
  bool open_address(const std::string& address) override {
    opened.push_back(address);
    return true;
  }
  std::map<std::string, std::any>& data_store() override { return store_; }
  std::uint64_t frames_drawn() const override { return frames; }
  void close() override {}
  // No application here bakes a second atlas.
  void replace_font_atlas(std::unique_ptr<ImFontAtlas>, std::function<void()>) override {}

  std::uint64_t frames = 0;  // advanced by the test's frame loop
  int minimised = 0;
  std::vector<std::string> opened;

 private:
  fenetre::TextureId textures_ = 100;
  std::map<std::string, std::any> store_;
};

}  // namespace vmr_tests
