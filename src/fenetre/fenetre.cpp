#include "fenetre/fenetre.hpp"

#include <SDL.h>
#include <SDL_opengl.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl.h>

#include <memory>
#include <optional>
#include <thread>

#include "fenetre/atlas_polices.hpp"
#include "fenetre/contexte_sdl.hpp"
#include "fenetre/echelle_sdl.hpp"
#include "fenetre/reveil.hpp"
#include "journal/journal.hpp"

namespace fenetre {

namespace {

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
  const WindowGeometry geometry = opening_geometry(settings, opening_scale.scale);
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
  int follow_up_frames = 1;  // the first frame, and one more once fonts and sizes settle
  while (running && !context->closing()) {
    auto [timeout, due] = repaint->take_due();
    bool draw = due || follow_up_frames > 0;
    bool had_input = false;
    SDL_Event event;
    bool got = draw ? SDL_PollEvent(&event) != 0
                    : (timeout < 0 ? SDL_WaitEvent(&event) != 0 : SDL_WaitEventTimeout(&event, timeout) != 0);
    while (got) {
      if (event.type == repaint->wake_event()) {
        // Only the deadline changed: looked at below.
      } else {
        ImGui_ImplSDL2_ProcessEvent(&event);
        follow_scale(event);
        if (event.type == SDL_QUIT ||
            (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE &&
             event.window.windowID == SDL_GetWindowID(window))) {
          running = false;
        }
        had_input = true;
      }
      got = SDL_PollEvent(&event) != 0;
    }
    if (!running) break;
    if (!draw) {
      auto [next_timeout, now_due] = repaint->take_due();
      (void)next_timeout;
      draw = now_due || had_input;
    }
    if (!draw) continue;
    if (had_input) follow_up_frames = 1;  // hover and click states settle one frame later
    else if (follow_up_frames > 0) --follow_up_frames;

    if (context->atlas_pending()) swap_font_atlas();
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    int w = 0, h = 0, window_w = 0, window_h = 0;
    SDL_GL_GetDrawableSize(window, &w, &h);
    SDL_GetWindowSize(window, &window_w, &window_h);
    apply_scale_to_frame(window_w, window_h, w, h, context->display_scale());
    ImGui::NewFrame();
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
