#include "fenetre/reveil.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <cfloat>
#include <cmath>

namespace fenetre {

void RepaintState::request(std::chrono::milliseconds delay) {
  schedule(delay);
  SDL_Event event{};
  event.type = wake_event_;
  SDL_PushEvent(&event);
}

void RepaintState::wake() {
  SDL_Event event{};
  event.type = wake_event_;
  SDL_PushEvent(&event);
}

void RepaintState::schedule(std::chrono::milliseconds delay) {
  std::lock_guard lock(mutex_);
  auto when = Clock::now() + delay;
  if (!deadline_ || when < *deadline_) deadline_ = when;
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

namespace {

// The toolkit's blink: shown for 0.8 s of every 1.2 s once the timer is past 0.
constexpr float blink_period = 1.2f;
constexpr float blink_shown = 0.8f;

}  // namespace

std::chrono::milliseconds caret_toggle_delay(float timer) {
  float left = 0;
  if (timer < 0) {
    left = blink_shown - timer;
  } else {
    const float phase = std::fmod(timer, blink_period);
    left = phase <= blink_shown ? blink_shown - phase : blink_period - phase;
  }
  return std::chrono::milliseconds(static_cast<long long>(std::ceil(left * 1000.0f)) + 1);
}

std::optional<std::chrono::milliseconds> next_frame_delay(const FrameSignals& signals) {
  using std::chrono::milliseconds;
  if (signals.input_changed || signals.input_held || signals.window_measured || signals.navigation_pending ||
      signals.atlas_pending) {
    return milliseconds(0);
  }
  if (signals.caret_timer && signals.caret_blinks) return caret_toggle_delay(*signals.caret_timer);
  return std::nullopt;
}

FrameSignals toolkit_signals() {
  FrameSignals signals;
  ImGuiContext* context = ImGui::GetCurrentContext();
  if (context == nullptr) return signals;
  ImGuiContext& g = *context;

  for (ImGuiWindow* window : g.Windows) {
    if (!window->Active) continue;
    // A window measured on a hidden frame (a new popup, a hover text, an
    // auto-sized panel) shows in the next one; a window that has just
    // appeared sizes itself from its content one frame late. A child out of
    // sight stays hidden on purpose and asks for nothing.
    const bool child = (window->Flags & ImGuiWindowFlags_ChildWindow) != 0;
    if (window->HiddenFramesCannotSkipItems > 0 || window->Appearing ||
        (!child && window->Hidden && window->HiddenFramesCanSkipItems > 0)) {
      signals.window_measured = true;
    }
    if (window->ScrollTarget.x != FLT_MAX || window->ScrollTarget.y != FLT_MAX) signals.navigation_pending = true;
  }
  if (g.NavAnyRequest || g.NavInitRequest || g.NavMoveSubmitted || g.NavMoveForwardToNextFrame ||
      g.NavNextActivateId != 0) {
    signals.navigation_pending = true;
  }
  if (g.ActiveId != 0 && g.InputTextState.ID == g.ActiveId) signals.caret_timer = g.InputTextState.CursorAnim;
  signals.caret_blinks = g.IO.ConfigInputTextCursorBlink;
  return signals;
}

InputSnapshot input_snapshot() {
  InputSnapshot snapshot;
  if (ImGui::GetCurrentContext() == nullptr) return snapshot;
  const ImGuiIO& io = ImGui::GetIO();
  // An absent pointer reads as -FLT_MAX: kept as is, it compares equal.
  snapshot.mouse_x = std::floor(io.MousePos.x);
  snapshot.mouse_y = std::floor(io.MousePos.y);
  for (int b = 0; b < 5; ++b) {
    if (io.MouseDown[b]) snapshot.mouse_buttons |= 1u << b;
  }
  snapshot.modifiers = (io.KeyCtrl ? 1u : 0u) | (io.KeyShift ? 2u : 0u) | (io.KeyAlt ? 4u : 0u) | (io.KeySuper ? 8u : 0u);
  snapshot.wheel = io.MouseWheel != 0 || io.MouseWheelH != 0;
  snapshot.characters = !io.InputQueueCharacters.empty();
  for (int k = 0; k < 512; ++k) {
    if (io.KeysDown[k]) snapshot.keys[k / 64] |= 1ull << (k % 64);
  }
  return snapshot;
}

}  // namespace fenetre
