#pragma once
// When the event loop wakes: repaint requests may come from any thread; the
// earliest wanted time is kept under a lock, and a registered SDL event wakes
// the loop to look at it.
#include <SDL.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <utility>

namespace fenetre {

class RepaintState {
 public:
  using Clock = std::chrono::steady_clock;

  explicit RepaintState(Uint32 wake_event) : wake_event_(wake_event) {}

  Uint32 wake_event() const { return wake_event_; }

  // Thread-safe.
  void request(std::chrono::milliseconds delay);

  // Milliseconds to sleep (-1: until an event), and whether a frame is due now.
  std::pair<int, bool> take_due();

 private:
  Uint32 wake_event_;
  std::mutex mutex_;
  std::optional<Clock::time_point> deadline_;
};

}  // namespace fenetre
