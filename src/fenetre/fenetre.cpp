#include "fenetre/fenetre.hpp"

#include <SDL.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl.h>

#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "fenetre/boucle.hpp"
#include "fenetre/echelle_sdl.hpp"

namespace fenetre {

namespace {

struct GlChoice {
  int major, minor, profile;
  const char* glsl;
  bool swizzles;
};

// The fonts baked on a second thread while the window is made.
struct FontPreparation {
  std::unique_ptr<ImFontAtlas> atlas;
  std::thread thread;
  void wait() {
    if (thread.joinable()) thread.join();
  }
};

FontPreparation start_font_preparation(const WindowSettings& settings) {
  // What the system says before SDL is up: the first fonts are baked at it
  // while the window is made.
  const float prepared_scale = read_display_scale(nullptr, false).scale;
  FontPreparation preparation;
  if (settings.prepare) {
    preparation.atlas = std::make_unique<ImFontAtlas>();
    preparation.thread = std::thread([&settings, fonts = preparation.atlas.get(), prepared_scale] {
      try {
        settings.prepare(*fonts, prepared_scale);
      } catch (...) {
        // Whatever was not prepared is made on the window thread instead.
      }
    });
  }
  return preparation;
}

std::expected<void, std::string> start_sdl(const WindowSettings& settings) {
  SDL_SetHint(SDL_HINT_APP_NAME, settings.title.c_str());
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  // The launcher draws at the monitor's scale itself: SDL neither scales nor
  // lets Windows stretch the window.
  SDL_SetHint("SDL_WINDOWS_DPI_AWARENESS", "permonitorv2");
  SDL_SetHint("SDL_WINDOWS_DPI_SCALING", "0");
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_TIMER | SDL_INIT_EVENTS) != 0) {
    return std::unexpected(std::string("SDL : ") + SDL_GetError());
  }
  return {};
}

// The window with the first GL version the system gives one for.
std::expected<GlWindow, std::string> open_gl_window(const WindowSettings& settings, const WindowGeometry& geometry) {
  const GlChoice choices[] = {{3, 3, SDL_GL_CONTEXT_PROFILE_CORE, "#version 330 core", true},
                              {3, 0, 0, "#version 130", false}};
  for (const auto& choice : choices) {
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, choice.major);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, choice.minor);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, choice.profile);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
    SDL_Window* window =
        SDL_CreateWindow(settings.title.c_str(), geometry.window.x, geometry.window.y, geometry.window.width,
                         geometry.window.height, SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (window == nullptr) continue;
    if (SDL_GLContext gl = SDL_GL_CreateContext(window); gl != nullptr) {
      return GlWindow{window, gl, choice.glsl, choice.swizzles};
    }
    SDL_DestroyWindow(window);
  }
  return std::unexpected(std::string("fenêtre : ") + SDL_GetError());
}

// Its minimum size, the scale of the monitor it opened on, the GL context
// current.
ScaleFollower place_window(const GlWindow& gl, const WindowSettings& settings, const WindowGeometry& geometry,
                           const plateforme::DisplayScale& opening_scale) {
  SDL_SetWindowMinimumSize(gl.window, geometry.min_width, geometry.min_height);
  ScaleFollower scale(gl.window, settings, opening_scale);
  scale.check();  // the window's own monitor
  scale.keep_outer_within_work_area();
  SDL_GL_MakeCurrent(gl.window, gl.gl);
  SDL_GL_SetSwapInterval(1);
  return scale;
}

void set_up_toolkit(const GlWindow& gl, ImFontAtlas* atlas) {
  IMGUI_CHECKVERSION();
  ImGui::CreateContext(atlas);
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;  // nothing of the toolkit's own is written to disk
  io.LogFilename = nullptr;
  ImGui_ImplSDL2_InitForOpenGL(gl.window, gl.gl);
  ImGui_ImplOpenGL3_Init(gl.glsl);
}

}  // namespace

std::expected<std::uint64_t, std::string> run(const WindowSettings& settings, const CreateApplication& create) {
  FontPreparation preparation = start_font_preparation(settings);
  if (auto started = start_sdl(settings); !started) {
    preparation.wait();
    return std::unexpected(started.error());
  }
  const plateforme::DisplayScale opening_scale = read_display_scale(nullptr);
  const WindowGeometry geometry = opening_geometry(settings, opening_scale);
  auto gl = open_gl_window(settings, geometry);
  if (!gl) {
    preparation.wait();
    SDL_Quit();
    return std::unexpected(gl.error());
  }
  const ScaleFollower scale = place_window(*gl, settings, geometry, opening_scale);
  preparation.wait();
  set_up_toolkit(*gl, preparation.atlas.get());

  Loop loop(settings, *gl, scale, std::move(preparation.atlas), create);
  while (loop.running()) {
    Turn turn = loop.collect_events();
    if (!loop.handle_events(turn)) break;
    if (!loop.frame_due(turn)) continue;
    const InputSnapshot input = loop.draw();
    loop.ask_next_frame(turn, input);
  }
  return loop.shut_down();
}

}  // namespace fenetre
