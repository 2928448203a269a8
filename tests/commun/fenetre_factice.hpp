#pragma once
// The window shell stood in for the tests, with no window: nothing reaches a
// GPU or a browser; what the launcher asks of the shell is counted or
// recorded, and its repaint requests wake a waiting test.
#include <imgui.h>

#include <any>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "fenetre/fenetre.hpp"

namespace vmr_tests {

class FakeContext : public fenetre::Context {
 public:
  // Tasks may still ask for a repaint after the test has ended: like the
  // real shell's, the handle keeps what it touches alive.
  commun::RepaintHandle repaint_handle() override {
    return commun::RepaintHandle([wake = wake_](std::chrono::milliseconds delay) {
      if (delay.count() > 0) return;  // timers are not what the tests wait on
      std::lock_guard lock(wake->mutex);
      ++wake->repaints;
      wake->woken.notify_all();
    });
  }
  fenetre::TextureId upload_texture(std::span<const unsigned char>, int, int, fenetre::Filtering) override {
    if (fail_uploads) return 0;
    return ++textures_;
  }
  void release_texture(fenetre::TextureId texture) override { released.push_back(texture); }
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

  // Waits until a repaint is asked for or `deadline` passes, at most `step`;
  // false once the deadline has passed.
  bool wait_for_repaint(std::chrono::steady_clock::time_point deadline, std::chrono::milliseconds step) {
    std::unique_lock lock(wake_->mutex);
    const auto seen = wake_->repaints;
    const auto until = std::min(deadline, std::chrono::steady_clock::now() + step);
    return wake_->woken.wait_until(lock, until, [&] { return wake_->repaints != seen; }) ||
           std::chrono::steady_clock::now() < deadline;
  }

  std::uint64_t frames = 0;  // advanced by the test's frame loop
  int minimised = 0;
  std::vector<std::string> opened;
  std::vector<fenetre::TextureId> released;
  bool fail_uploads = false;  // as when the GPU refuses a texture

 private:
  struct Wake {
    std::mutex mutex;
    std::condition_variable woken;
    std::uint64_t repaints = 0;
  };
  std::shared_ptr<Wake> wake_ = std::make_shared<Wake>();
  fenetre::TextureId textures_ = 100;
  std::map<std::string, std::any> store_;
};

}  // namespace vmr_tests
