#include "fenetre/fenetre.hpp"

#include <SDL.h>
#include <SDL_opengl.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl.h>

#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "fenetre/atlas_polices.hpp"
#include "fenetre/contexte_sdl.hpp"
#include "fenetre/echelle_sdl.hpp"
#include "fenetre/entrees.hpp"
#include "fenetre/reveil.hpp"
#include "journal/journal.hpp"

namespace fenetre {

namespace {

// Frames in a row that the toolkit may ask for without input: a menu, a
// hover text and a focus move settle in one or two.
constexpr int max_unasked_frames = 30;

struct GlChoice {
  int major, minor, profile;
  const char* glsl;
};

}  // namespace

std::expected<std::uint64_t, std::string> run(const WindowSettings& settings, const CreateApplication& create) {
  // What the system says before SDL is up: the first fonts are baked at it
  // while the window is made.
  const float prepared_scale = read_display_scale(nullptr, false).scale;
  std::unique_ptr<ImFontAtlas> atlas;
  std::thread preparation;
  if (settings.prepare) {
    atlas = std::make_unique<ImFontAtlas>();
    preparation = std::thread([&settings, fonts = atlas.get(), prepared_scale] {
      try {
        settings.prepare(*fonts, prepared_scale);
      } catch (...) {
        // Whatever was not prepared is made on the window thread instead.
      }
    });
  }
  auto wait_for_preparation = [&preparation] {
    if (preparation.joinable()) preparation.join();
  };

  SDL_SetHint(SDL_HINT_APP_NAME, settings.title.c_str());
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  // The launcher draws at the monitor's scale itself: SDL neither scales nor
  // lets Windows stretch the window.
  SDL_SetHint("SDL_WINDOWS_DPI_AWARENESS", "permonitorv2");
  SDL_SetHint("SDL_WINDOWS_DPI_SCALING", "0");
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_TIMER | SDL_INIT_EVENTS) != 0) {
    wait_for_preparation();
    return std::unexpected(std::string("SDL : ") + SDL_GetError());
  }

  const plateforme::DisplayScale opening_scale = read_display_scale(nullptr);
  const WindowGeometry geometry = opening_geometry(settings, opening_scale);
  SDL_Window* window = nullptr;
  SDL_GLContext gl = nullptr;
  const GlChoice choices[] = {{3, 3, SDL_GL_CONTEXT_PROFILE_CORE, "#version 330 core"},
                              {3, 0, 0, "#version 130"}};
  const char* glsl = nullptr;
  for (const auto& choice : choices) {
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, choice.major);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, choice.minor);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, choice.profile);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
    window = SDL_CreateWindow(settings.title.c_str(), geometry.window.x, geometry.window.y, geometry.window.width,
                              geometry.window.height, SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (window == nullptr) continue;
    gl = SDL_GL_CreateContext(window);
    if (gl != nullptr) {
      glsl = choice.glsl;
      break;
    }
    SDL_DestroyWindow(window);
    window = nullptr;
  }
  if (window == nullptr || gl == nullptr) {
    std::string error = std::string("fenêtre : ") + SDL_GetError();
    wait_for_preparation();
    SDL_Quit();
    return std::unexpected(error);
  }
  SDL_SetWindowMinimumSize(window, geometry.min_width, geometry.min_height);
  ScaleFollower scale(window, settings, opening_scale);
  scale.check();  // the window's own monitor
  scale.keep_outer_within_work_area();
  SDL_GL_MakeCurrent(window, gl);
  SDL_GL_SetSwapInterval(1);

  IMGUI_CHECKVERSION();
  wait_for_preparation();
  ImGui::CreateContext(atlas.get());
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;  // nothing of the toolkit's own is written to disk
  io.LogFilename = nullptr;
  ImGui_ImplSDL2_InitForOpenGL(window, gl);
  ImGui_ImplOpenGL3_Init(glsl);

  auto repaint = std::make_shared<RepaintState>(SDL_RegisterEvents(1));
  std::optional<SdlContext> context;
  context.emplace(window, repaint, atlas != nullptr);
  context->set_display_scale(scale.current().scale);

  std::unique_ptr<Application> application = create(*context);
  journal::log_line("échelle d'affichage : " + describe(scale.current()));
  journal::log_line("fenêtre à l'ouverture : " + describe_placement(window));
  // A new scale: the window has its new size; the application bakes its
  // fonts again and swaps them in, drawing with the old ones meanwhile.
  auto follow_scale = [&](const SDL_Event& event) {
    if (auto changed = scale.after_event(event)) {
      context->set_display_scale(changed->scale);
      journal::log_line("échelle d'affichage changée : " + describe(*changed));
    }
  };

  FontAtlasTexture font_texture;
  if (atlas) font_texture.upload_first(*atlas, glsl == choices[0].glsl);
  // A replacement atlas becomes the context's between two frames; the one it
  // replaces goes once its texture has.
  auto swap_font_atlas = [&] {
    auto [next, adopt] = context->take_pending_atlas();
    ImGui::GetIO().Fonts = next.get();
    if (adopt) adopt();
    font_texture.upload_replacement(*next);
    atlas = std::move(next);
  };

  bool running = application != nullptr;
  bool first_frame = true;
  InputTrickle trickle;
  std::vector<SDL_Event> held;  // input kept for the next frame, in order
  InputSnapshot last_input;
  bool again = false;      // the frame before asked for this one at once
  int unasked_frames = 0;  // frames in a row drawn only because the frame before asked
  while (running && !context->closing()) {
    auto [timeout, due] = repaint->take_due();
    bool draw = due || first_frame || again || !held.empty();
    bool had_input = false;
    std::vector<SDL_Event> batch = std::exchange(held, {});
    SDL_Event event;
    LoopCompanion* companion = context->loop_companion();
    if (companion != nullptr) companion->run_ready();
    const bool sleeps = !(draw || !batch.empty());
    if (sleeps && companion != nullptr) companion->sleep_begins();
    bool got = !sleeps ? SDL_PollEvent(&event) != 0
                       : (timeout < 0 ? SDL_WaitEvent(&event) != 0 : SDL_WaitEventTimeout(&event, timeout) != 0);
    if (sleeps && companion != nullptr) companion->sleep_ends();
    while (got) {
      batch.push_back(event);
      got = SDL_PollEvent(&event) != 0;
    }
    trickle.begin_batch();
    for (const SDL_Event& e : batch) {
      if (e.type == repaint->wake_event()) continue;  // only the deadline changed: looked at below
      if (trickle.hold(e)) {
        held.push_back(e);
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
                                 e.window.windowID == SDL_GetWindowID(window))) {
        running = false;
      }
      had_input = true;
    }
    if (!running) break;
    if (!draw) {
      auto [next_timeout, now_due] = repaint->take_due();
      (void)next_timeout;
      draw = now_due || had_input;
    }
    if (!draw) continue;
    unasked_frames = again && !due && !had_input ? unasked_frames + 1 : 0;
    first_frame = false;
    again = false;

    if (context->atlas_pending()) swap_font_atlas();
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    int w = 0, h = 0, window_w = 0, window_h = 0;
    SDL_GL_GetDrawableSize(window, &w, &h);
    SDL_GetWindowSize(window, &window_w, &window_h);
    // Minimised, the backend has set a display of 0×0 so that nothing is laid
    // out; the window's remembered size must not undo that.
    if ((SDL_GetWindowFlags(window) & SDL_WINDOW_MINIMIZED) != 0) window_w = window_h = 0;
    apply_scale_to_frame(window_w, window_h, w, h, context->display_scale());
    ImGui::NewFrame();
    const InputSnapshot input = input_snapshot();
    application->frame(*context);
    ImGui::Render();
    snap_glyphs_to_pixels(*ImGui::GetDrawData(), *ImGui::GetIO().Fonts, context->display_scale());
    glViewport(0, 0, w, h);
    glClearColor(settings.clear_rgba[0], settings.clear_rgba[1], settings.clear_rgba[2], settings.clear_rgba[3]);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    SDL_GL_SwapWindow(window);
    application->frame_shown(*context);
    context->frame_drawn();

    // Whatever the frame left waiting gets its frame, then the loop sleeps.
    FrameSignals signals = toolkit_signals();
    signals.input_changed = had_input || input != last_input;
    signals.input_held = !held.empty();
    signals.atlas_pending = context->atlas_pending();
    last_input = input;
    // A toolkit state that never settles must not keep the window drawing.
    if (unasked_frames >= max_unasked_frames) {
      signals.input_changed = signals.window_measured = signals.navigation_pending = false;
    }
    if (auto delay = next_frame_delay(signals)) {
      if (delay->count() == 0) again = true;
      else repaint->schedule(*delay);
    }
  }

  const std::uint64_t frames = context->frames_drawn();
  application.reset();
  context.reset();
  font_texture.release();
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplSDL2_Shutdown();
  ImGui::DestroyContext();
  atlas.reset();
  SDL_GL_DeleteContext(gl);
  SDL_DestroyWindow(window);
  SDL_Quit();
  return frames;
}

}  // namespace fenetre
