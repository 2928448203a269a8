#pragma once
// The window's loop once the window and the toolkit are up: a batch of
// events or a wake, a frame when one is due, and the shutdown.
#include <SDL.h>
#include <imgui.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "fenetre/atlas_polices.hpp"
#include "fenetre/contexte_sdl.hpp"
#include "fenetre/echelle_sdl.hpp"
#include "fenetre/entrees.hpp"
#include "fenetre/fenetre.hpp"
#include "fenetre/reveil.hpp"

namespace fenetre {

// The window with the GL context the system gave it.
struct GlWindow {
  SDL_Window* window = nullptr;
  SDL_GLContext gl = nullptr;
  const char* glsl = nullptr;
  bool swizzles = false;  // the context reads texture swizzles (3.3 and later)
};

// One turn of the loop: the events it hands over, and why it may draw.
struct Turn {
  std::vector<SDL_Event> batch;
  bool due = false;        // a repaint request's time had come
  bool draw = false;       // this turn draws a frame
  bool had_input = false;  // the toolkit was handed an event
};

class Loop {
 public:
  // Takes the window, the toolkit's context (made over `atlas` when there is
  // one) and the application it creates; shut_down gives them all back.
  Loop(const WindowSettings& settings, const GlWindow& gl, const ScaleFollower& scale,
       std::unique_ptr<ImFontAtlas> atlas, const CreateApplication& create);

  bool running() const { return running_ && !context_->closing(); }
  // The input held from the frame before, then what arrived; sleeps until an
  // event or the next repaint when no frame is due.
  Turn collect_events();
  // Hands the batch to the toolkit, holding back what must wait a frame;
  // false once the window is closed.
  bool handle_events(Turn& turn);
  // Whether this turn draws: a request may have come due meanwhile.
  bool frame_due(Turn& turn);
  // The application's frame, on the screen; the input the toolkit saw.
  InputSnapshot draw();
  // Whatever the frame left waiting gets its frame, then the loop sleeps.
  void ask_next_frame(const Turn& turn, const InputSnapshot& input);
  // The frames drawn.
  std::uint64_t shut_down();

 private:
  void follow_scale(const SDL_Event& event);
  void swap_font_atlas();

  const WindowSettings& settings_;
  GlWindow gl_;
  ScaleFollower scale_;
  std::unique_ptr<ImFontAtlas> atlas_;
  std::shared_ptr<RepaintState> repaint_;
  std::optional<SdlContext> context_;
  std::unique_ptr<Application> application_;
  FontAtlasTexture font_texture_;

  bool running_ = false;
  bool first_frame_ = true;
  InputTrickle trickle_;
  std::vector<SDL_Event> held_;  // input kept for the next frame, in order
  InputSnapshot last_input_;
  bool again_ = false;      // the frame before asked for this one at once
  int unasked_frames_ = 0;  // frames in a row drawn only because the frame before asked
};

}  // namespace fenetre
