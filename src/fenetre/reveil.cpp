#include "fenetre/reveil.hpp"

namespace fenetre {

void RepaintState::request(std::chrono::milliseconds delay) {
  {
    std::lock_guard lock(mutex_);
    auto when = Clock::now() + delay;
    if (!deadline_ || when < *deadline_) deadline_ = when;
  }
  SDL_Event event{};
  event.type = wake_event_;
  SDL_PushEvent(&event);
}

std::pair<int, bool> RepaintState::take_due() {
  std::lock_guard lock(mutex_);
  if (!deadline_) return {-1, false};
  auto now = Clock::now();
  if (*deadline_ <= now) {
    deadline_.reset();
    return {-1, true};
  }
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline_ - now).count() + 1;
  return {static_cast<int>(left), false};
}

}  // namespace fenetre
