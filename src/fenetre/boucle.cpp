#include "fenetre/boucle.hpp"

#include <SDL_opengl.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl.h>

#include <utility>

#include "fenetre/echelle.hpp"
#include "journal/journal.hpp"

namespace fenetre {

namespace {

// Frames in a row that the toolkit may ask for without input: a menu, a
// hover text and a focus move settle in one or two.
constexpr int max_unasked_frames = 30;

}  // namespace

Loop::Loop(const WindowSettings& settings, const GlWindow& gl, const ScaleFollower& scale,
           std::unique_ptr<ImFontAtlas> atlas, const CreateApplication& create)
    : settings_(settings),
      gl_(gl),
      scale_(scale),
      atlas_(std::move(atlas)),
      repaint_(std::make_shared<RepaintState>(SDL_RegisterEvents(1))) {
  context_.emplace(gl_.window, repaint_, atlas_ != nullptr);
  context_->set_display_scale(scale_.current().scale);
  application_ = create(*context_);
  journal::log_line("échelle d'affichage : " + describe(scale_.current()));
  journal::log_line("fenêtre à l'ouverture : " + describe_placement(gl_.window));
  if (atlas_) font_texture_.upload_first(*atlas_, gl_.swizzles);
  running_ = application_ != nullptr;
}

Turn Loop::collect_events() {
  Turn turn;
  auto [timeout, due] = repaint_->take_due();
  turn.due = due;
  turn.draw = due || first_frame_ || again_ || !held_.empty();
  turn.batch = std::exchange(held_, {});
  SDL_Event event;
  LoopCompanion* companion = context_->loop_companion();
  if (companion != nullptr) companion->run_ready();
  const bool sleeps = !(turn.draw || !turn.batch.empty());
  if (sleeps && companion != nullptr) companion->sleep_begins();
  bool got = !sleeps ? SDL_PollEvent(&event) != 0
                     : (timeout < 0 ? SDL_WaitEvent(&event) != 0 : SDL_WaitEventTimeout(&event, timeout) != 0);
  if (sleeps && companion != nullptr) companion->sleep_ends();
  while (got) {
    turn.batch.push_back(event);
    got = SDL_PollEvent(&event) != 0;
  }
  return turn;
}

bool Loop::handle_events(Turn& turn) {
  ImGuiIO& io = ImGui::GetIO();
  trickle_.begin_batch();
  for (const SDL_Event& e : turn.batch) {
    if (e.type == repaint_->wake_event()) continue;  // only the deadline changed: looked at below
    if (trickle_.hold(e)) {
      held_.push_back(e);
      continue;
    }
    ImGui_ImplSDL2_ProcessEvent(&e);
    follow_scale(e);
    if (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP) {
      const Modifiers mods = modifiers_of(e.key);
      io.KeyCtrl = mods.ctrl;
      io.KeyShift = mods.shift;
      io.KeyAlt = mods.alt;
      io.KeySuper = mods.super;
    }
    if (e.type == SDL_QUIT || (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE &&
                               e.window.windowID == SDL_GetWindowID(gl_.window))) {
      running_ = false;
    }
    turn.had_input = true;
  }
  return running_;
}

bool Loop::frame_due(Turn& turn) {
  if (!turn.draw) {
    auto [next_timeout, now_due] = repaint_->take_due();
    (void)next_timeout;
    turn.draw = now_due || turn.had_input;
  }
  if (!turn.draw) return false;
  unasked_frames_ = again_ && !turn.due && !turn.had_input ? unasked_frames_ + 1 : 0;
  first_frame_ = false;
  again_ = false;
  return true;
}

InputSnapshot Loop::draw() {
  if (context_->atlas_pending()) swap_font_atlas();
  ImGui_ImplOpenGL3_NewFrame();
  ImGui_ImplSDL2_NewFrame();
  int w = 0, h = 0, window_w = 0, window_h = 0;
  SDL_GL_GetDrawableSize(gl_.window, &w, &h);
  SDL_GetWindowSize(gl_.window, &window_w, &window_h);
  // Minimised, the backend has set a display of 0×0 so that nothing is laid
  // out; the window's remembered size must not undo that.
  if ((SDL_GetWindowFlags(gl_.window) & SDL_WINDOW_MINIMIZED) != 0) window_w = window_h = 0;
  apply_scale_to_frame(window_w, window_h, w, h, context_->display_scale());
  ImGui::NewFrame();
  const InputSnapshot input = input_snapshot();
  application_->frame(*context_);
  ImGui::Render();
  snap_glyphs_to_pixels(*ImGui::GetDrawData(), *ImGui::GetIO().Fonts, context_->display_scale());
  glViewport(0, 0, w, h);
  glClearColor(settings_.clear_rgba[0], settings_.clear_rgba[1], settings_.clear_rgba[2], settings_.clear_rgba[3]);
  glClear(GL_COLOR_BUFFER_BIT);
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
  SDL_GL_SwapWindow(gl_.window);
  application_->frame_shown(*context_);
  context_->frame_drawn();
  return input;
}

void Loop::ask_next_frame(const Turn& turn, const InputSnapshot& input) {
  FrameSignals signals = toolkit_signals();
  signals.input_changed = turn.had_input || input != last_input_;
  signals.input_held = !held_.empty();
  signals.atlas_pending = context_->atlas_pending();
  last_input_ = input;
  // A toolkit state that never settles must not keep the window drawing.
  if (unasked_frames_ >= max_unasked_frames) {
    signals.input_changed = signals.window_measured = signals.navigation_pending = false;
  }
  if (auto delay = next_frame_delay(signals)) {
    if (delay->count() == 0) again_ = true;
    else repaint_->schedule(*delay);
  }
}

std::uint64_t Loop::shut_down() {
  const std::uint64_t frames = context_->frames_drawn();
  application_.reset();
  context_.reset();
  font_texture_.release();
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplSDL2_Shutdown();
  ImGui::DestroyContext();
  atlas_.reset();
  SDL_GL_DeleteContext(gl_.gl);
  SDL_DestroyWindow(gl_.window);
  SDL_Quit();
  return frames;
}

// A new scale: the window has its new size; the application bakes its fonts
// again and swaps them in, drawing with the old ones meanwhile.
void Loop::follow_scale(const SDL_Event& event) {
  if (auto changed = scale_.after_event(event)) {
    context_->set_display_scale(changed->scale);
    journal::log_line("échelle d'affichage changée : " + describe(*changed));
  }
}

// A replacement atlas becomes the context's between two frames; the one it
// replaces goes once its texture has.
void Loop::swap_font_atlas() {
  auto [next, adopt] = context_->take_pending_atlas();
  ImGui::GetIO().Fonts = next.get();
  if (adopt) adopt();
  font_texture_.upload_replacement(*next);
  atlas_ = std::move(next);
}

}  // namespace fenetre
