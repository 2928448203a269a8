#pragma once
// The toolkit seen by the launcher's window logic in the integration tests:
// no window, but repaint requests wake the test, which runs the frames'
// channel polling until what it waits for has happened.
#include <imgui.h>

#include <algorithm>
#include <any>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "interface/launcher.hpp"

namespace vmr_tests {

using namespace std::chrono_literals;

// The toolkit seen by the window logic: repaint requests wake the test.
class TestContext final : public fenetre::Context {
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
    if (fail_uploads_) return 0;
    return ++last_texture_;
  }
  void release_texture(fenetre::TextureId texture) override { released_.push_back(texture); }
  void minimise() override { ++minimised_; }
  bool open_address(const std::string&) override { return true; }
  std::map<std::string, std::any>& data_store() override { return store_; }
  std::uint64_t frames_drawn() const override { return 0; }
  void close() override {}
  // No application here bakes a second atlas.
  void replace_font_atlas(std::unique_ptr<ImFontAtlas>, std::function<void()>) override {}

  // Runs frames' channel polling until the condition holds or time runs out.
  bool run_until(interface::Launcher& launcher, const std::function<bool()>& condition, std::chrono::seconds limit = 30s) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
      launcher.poll_channels(*this);
      if (condition()) return true;
      std::unique_lock lock(wake_->mutex);
      auto seen = wake_->repaints;
      if (!wake_->woken.wait_until(lock, std::min(deadline, std::chrono::steady_clock::now() + 200ms),
                                   [&] { return wake_->repaints != seen; }) &&
          std::chrono::steady_clock::now() >= deadline) {
        lock.unlock();
        launcher.poll_channels(*this);
        return condition();
      }
    }
  }

  std::vector<fenetre::TextureId> released_;
  int minimised_ = 0;
  bool fail_uploads_ = false;  // as when the GPU refuses a texture

 private:
  struct Wake {
    std::mutex mutex;
    std::condition_variable woken;
    std::uint64_t repaints = 0;
  };
  std::shared_ptr<Wake> wake_ = std::make_shared<Wake>();
  fenetre::TextureId last_texture_ = 0;
  std::map<std::string, std::any> store_;
};

}  // namespace vmr_tests
