// Input handed to the toolkit a frame at a time: a key or button that changes
// twice between two frames waits, with what follows it, for the next frame.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "fenetre/entrees.hpp"

using namespace fenetre;

namespace {

// Builds a keyboard event with every other field zeroed; a nonzero repeat marks an auto-repeated
// key down, which the "key repeats pass" case expects to be handed over at once.
SDL_Event key(Uint32 type, SDL_Scancode code, Uint16 mod = KMOD_NONE, Uint8 repeat = 0) {
  SDL_Event e{};
  e.type = type;
  e.key.keysym.scancode = code;
  e.key.keysym.mod = mod;
  e.key.repeat = repeat;
  return e;
}
SDL_Event down(SDL_Scancode code, Uint16 mod = KMOD_NONE) { return key(SDL_KEYDOWN, code, mod); }
SDL_Event up(SDL_Scancode code, Uint16 mod = KMOD_NONE) { return key(SDL_KEYUP, code, mod); }
SDL_Event button(Uint32 type, Uint8 which) {
  SDL_Event e{};
  e.type = type;
  e.button.button = which;
  return e;
}
SDL_Event text(const char* s) {
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  // snprintf cuts the string to the event's text buffer and always ends it with a terminator, so a
  // longer string cannot overrun it.
  std::snprintf(e.text.text, sizeof e.text.text, "%s", s);
  return e;
}
SDL_Event of_type(Uint32 type) {
  SDL_Event e{};
  e.type = type;
  return e;
}

// Runs the events through frames as the loop does; one string per frame of
// what was handed over ("v" key down, "^" key up, "t" text, "B"/"b" button
// down/up, "w" window event, "m" motion).
std::vector<std::string> frames_of(const std::vector<SDL_Event>& events) {
  // The default branch labels every type not listed as "w", not only window events.
  auto name = [](const SDL_Event& e) -> std::string {
    switch (e.type) {
      case SDL_KEYDOWN: return "v" + std::to_string(e.key.keysym.scancode);
      case SDL_KEYUP: return "^" + std::to_string(e.key.keysym.scancode);
      case SDL_TEXTINPUT: return std::string("t") + e.text.text;
      case SDL_MOUSEBUTTONDOWN: return "B";
      case SDL_MOUSEBUTTONUP: return "b";
      case SDL_MOUSEMOTION: return "m";
      default: return "w";
    }
  };
  std::vector<std::string> frames;
  // Each pass of the loop is one frame: what the trickle holds is kept in order and becomes the
  // next frame's input. For example, tab down, tab up, return down, return up gives frame 1
  // "v<tab>" with the other three held. Frame 2 gives "^<tab> v<ret>", and frame 3 gives "^<ret>".
  std::vector<SDL_Event> pending = events;
  InputTrickle trickle;
  while (!pending.empty()) {
    std::vector<SDL_Event> held;
    std::string frame;
    // Called once per frame, before any hold call, as the loop does.
    trickle.begin_batch();
    for (const SDL_Event& e : pending) {
      // A held event goes to the next frame and is not named in this frame's string.
      if (trickle.hold(e)) {
        held.push_back(e);
      } else {
        frame += (frame.empty() ? "" : " ") + name(e);
      }
    }
    frames.push_back(frame);
    pending = held;
    // Stops after 21 frames, so a trickle that keeps holding cannot loop forever; the comparison
    // then fails on the extra frames.
    if (frames.size() > 20) break;
  }
  return frames;
}

}  // namespace

TEST(InputTrickle, EachKeyAndButtonChangesOnceAFrame) {
  const SDL_Scancode tab = SDL_SCANCODE_TAB, ret = SDL_SCANCODE_RETURN, lshift = SDL_SCANCODE_LSHIFT;
  const SDL_Scancode a = SDL_SCANCODE_A, b = SDL_SCANCODE_B;
  struct Case {
    const char* what;
    std::vector<SDL_Event> events;
    std::vector<std::string> frames;
  };
  // The expected strings use the scancodes' numeric values, because name prints scancodes as
  // numbers.
  const std::string t = std::to_string(tab), r = std::to_string(ret), s = std::to_string(lshift);
  const std::string ka = std::to_string(a), kb = std::to_string(b);
  const Case cases[] = {
      {"a key held over frames", {down(tab)}, {"v" + t}},
      {"a quick tap", {down(tab), up(tab)}, {"v" + t, "^" + t}},
      {"Shift+Tab tapped", {down(lshift, KMOD_LSHIFT), down(tab, KMOD_LSHIFT), up(tab, KMOD_LSHIFT), up(lshift)},
       {"v" + s + " v" + t, "^" + t + " ^" + s}},
      {"Shift+Tab as a chord lets go: Shift first",
       {down(lshift, KMOD_LSHIFT), down(tab, KMOD_LSHIFT), up(lshift), up(tab)},
       {"v" + s + " v" + t, "^" + s + " ^" + t}},
      {"a key let go while another is pressed", {down(a), down(b), up(a), up(b)}, {"v" + ka + " v" + kb, "^" + ka + " ^" + kb}},
      {"two keys tapped in a row", {down(tab), up(tab), down(ret), up(ret)}, {"v" + t, "^" + t + " v" + r, "^" + r}},
      {"typing keeps its order",
       {down(a), text("a"), up(a), down(b), text("b"), up(b)},
       {"v" + ka + " ta", "^" + ka + " v" + kb + " tb", "^" + kb}},
      {"a quick click", {button(SDL_MOUSEBUTTONDOWN, 1), button(SDL_MOUSEBUTTONUP, 1)}, {"B", "b"}},
      {"a double click",
       {button(SDL_MOUSEBUTTONDOWN, 1), button(SDL_MOUSEBUTTONUP, 1), button(SDL_MOUSEBUTTONDOWN, 1),
        button(SDL_MOUSEBUTTONUP, 1)},
       {"B", "b", "B", "b"}},
      {"a window event is never held",
       {down(tab), up(tab), of_type(SDL_WINDOWEVENT), of_type(SDL_MOUSEMOTION)},
       {"v" + t + " w", "^" + t + " m"}},
      {"key repeats pass", {down(tab), key(SDL_KEYDOWN, tab, 0, 1), up(tab)}, {"v" + t + " v" + t, "^" + t}},
  };
  // SCOPED_TRACE adds the case's description to any failure inside this iteration.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(frames_of(c.events), c.frames);
  }
}

// modifiers_of reads the mod field carried by the event itself. That is why a left-Shift release
// sent with KMOD_NONE reports shift as false, even though the key is Shift.
TEST(InputTrickle, ModifiersAreThoseOfTheEvent) {
  const Modifiers shift_tab = modifiers_of(down(SDL_SCANCODE_TAB, KMOD_LSHIFT).key);
  EXPECT_TRUE(shift_tab.shift);
  EXPECT_FALSE(shift_tab.ctrl || shift_tab.alt || shift_tab.super);
  const Modifiers ctrl_a = modifiers_of(down(SDL_SCANCODE_A, KMOD_RCTRL).key);
  EXPECT_TRUE(ctrl_a.ctrl);
  EXPECT_FALSE(ctrl_a.shift);
  EXPECT_FALSE(modifiers_of(up(SDL_SCANCODE_LSHIFT).key).shift);
}
