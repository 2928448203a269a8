/*
 * Decides, event by event within one frame's batch, whether an SDL input event goes to the toolkit
 * now or waits for the next frame, and reads a key event's own modifiers. hold relies on
 * begin_batch having cleared the set and both flags at the start of each frame. Once one event is
 * held, every later input event of the batch is held too, so the toolkit still sees them in order.
 */
#include "fenetre/entrees.hpp"

namespace fenetre {

namespace {

enum Kind { key_kind = 0, button_kind = 1 };

bool is_input(Uint32 type) {
  switch (type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
    case SDL_TEXTINPUT:
    case SDL_TEXTEDITING:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEWHEEL:
    case SDL_MOUSEMOTION:
      return true;
    default:
      return false;
  }
}

}  // namespace

bool InputTrickle::hold(const SDL_Event& event) {
  if (!is_input(event.type)) return false;  // window events, quitting: at once
  if (holding_) return true;                // the order of input is kept
  std::pair<int, int> control{-1, 0};
  if (event.type == SDL_KEYDOWN || event.type == SDL_KEYUP) {
    // A key repeat changes nothing the toolkit reads.
    if (event.type == SDL_KEYDOWN && event.key.repeat != 0) return false;
    control = {key_kind, static_cast<int>(event.key.keysym.scancode)};
    // Any key release after a key went down in this batch waits, even when the released key is new
    // to the batch: Tab down then Shift up holds the Shift release.
    if (event.type == SDL_KEYUP && pressed_) {
      holding_ = true;
      return true;
    }
  } else if (event.type == SDL_MOUSEBUTTONDOWN || event.type == SDL_MOUSEBUTTONUP) {
    control = {button_kind, static_cast<int>(event.button.button)};
  } else {
    // Text, editing, wheel and motion events are never recorded; they wait only when something
    // before them already waits.
    return false;
  }
  // The insert fails when this key or button already changed in the batch, e.g. a button down then
  // up between two frames: the second event and all after it wait.
  if (!changed_.insert(control).second) {
    holding_ = true;
    return true;
  }
  if (event.type == SDL_KEYDOWN) pressed_ = true;
  return false;
}

Modifiers modifiers_of(const SDL_KeyboardEvent& key) {
  const Uint16 mod = key.keysym.mod;
  return {(mod & KMOD_CTRL) != 0, (mod & KMOD_SHIFT) != 0, (mod & KMOD_ALT) != 0, (mod & KMOD_GUI) != 0};
}

}  // namespace fenetre
