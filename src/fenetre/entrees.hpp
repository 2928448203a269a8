#pragma once
// Dear ImGui 1.86 reads keys as held or not once a frame: a key pressed and
// released between two frames (a quick tap on a busy machine) would never be
// seen. Events are handed to the toolkit in order, but a key or button that
// already changed in this batch, or a key released after a key went down in
// it (a chord lets go of Shift before Tab), waits for the next frame with
// every input event after it, as later versions of the toolkit do with their
// input queue.
#include <SDL.h>

#include <set>
#include <utility>
#include <vector>

namespace fenetre {

class InputTrickle {
 public:
  // Starts a new frame's batch.
  void begin_batch() {
    changed_.clear();
    holding_ = false;
    pressed_ = false;
  }
  // True when `event` must wait for the next frame.
  bool hold(const SDL_Event& event);

 private:
  std::set<std::pair<int, int>> changed_;  // (kind, code) of keys and buttons seen this batch
  bool holding_ = false;
  bool pressed_ = false;  // a key went down in this batch
};

// The modifiers the toolkit should see with a key event: those of the event
// itself, not of the moment it is handed over (a held release comes a frame
// later, when Shift may be up already).
struct Modifiers {
  bool ctrl = false, shift = false, alt = false, super = false;
};
Modifiers modifiers_of(const SDL_KeyboardEvent& key);

}  // namespace fenetre
