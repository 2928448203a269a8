#pragma once
// When the event loop wakes: repaint requests may come from any thread; the
// earliest wanted time is kept under a lock, and a registered SDL event wakes
// the loop to look at it. After each frame the loop also asks the toolkit
// whether it needs another one (next_frame_delay), so that what changes
// without input (a menu measured before it is shown, a caret that blinks, a
// focus that moves) reaches the screen without waiting for the pointer.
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
  // Thread-safe: wakes the loop without changing when the next frame is due.
  void wake();
  // The same from the window thread between two frames: nothing to wake.
  void schedule(std::chrono::milliseconds delay);

  // Milliseconds to sleep (-1: until an event), and whether a frame is due now.
  std::pair<int, bool> take_due();

 private:
  Uint32 wake_event_;
  std::mutex mutex_;
  std::optional<Clock::time_point> deadline_;
};

// What the frame just drawn leaves waiting for the next one.
struct FrameSignals {
  // The toolkit's inputs differ from the frame before (a press, a release, a
  // key, the pointer): hover, click and focus states settle one frame later.
  bool input_changed = false;
  // Input events held back for the next frame (a key pressed and released
  // between two frames).
  bool input_held = false;
  // A window or popup appeared, or was measured hidden and shows next frame.
  bool window_measured = false;
  // A keyboard move, a focus request or a scroll is applied next frame.
  bool navigation_pending = false;
  // A replacement font atlas waits to be swapped in.
  bool atlas_pending = false;
  // A text field is being edited: the toolkit's caret blink timer (seconds),
  // and whether the caret blinks at all.
  std::optional<float> caret_timer;
  bool caret_blinks = true;
};

// The delay after which the toolkit needs its next frame, or none.
std::optional<std::chrono::milliseconds> next_frame_delay(const FrameSignals& signals);

// Dear ImGui 1.86 shows an edited field's caret while its timer is ≤ 0 or,
// past that, during the first 0.8 s of every 1.2 s: the time to the next
// change of the caret, a millisecond past it so that the frame falls after.
std::chrono::milliseconds caret_toggle_delay(float timer);

// Reads the signals of the frame that the current GUI context has just
// rendered (the input and atlas ones are the loop's own).
FrameSignals toolkit_signals();

// What the toolkit's inputs were in a frame, to tell whether they changed.
struct InputSnapshot {
  float mouse_x = 0, mouse_y = 0;
  unsigned mouse_buttons = 0;
  unsigned modifiers = 0;
  bool wheel = false;
  bool characters = false;
  unsigned long long keys[8] = {};  // io.KeysDown, one bit a key
  bool operator==(const InputSnapshot&) const = default;
};
// From the current context, after NewFrame().
InputSnapshot input_snapshot();

}  // namespace fenetre
