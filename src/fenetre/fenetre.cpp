#include "fenetre/fenetre.hpp"

#include <SDL.h>
#include <SDL_opengl.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>

namespace fenetre {

namespace {

using Clock = std::chrono::steady_clock;

// Repaint requests may come from any thread: the earliest wanted time is kept
// under a lock, and a registered SDL event wakes the loop to look at it.
struct RepaintState {
  Uint32 wake_event = static_cast<Uint32>(-1);
  std::mutex mutex;
  std::optional<Clock::time_point> deadline;

  void request(std::chrono::milliseconds delay) {
    {
      std::lock_guard lock(mutex);
      auto when = Clock::now() + delay;
      if (!deadline || when < *deadline) deadline = when;
    }
    SDL_Event event{};
    event.type = wake_event;
    SDL_PushEvent(&event);
  }

  // Milliseconds to sleep (-1: until an event), and whether a frame is due now.
  std::pair<int, bool> take_due() {
    std::lock_guard lock(mutex);
    if (!deadline) return {-1, false};
    auto now = Clock::now();
    if (*deadline <= now) {
      deadline.reset();
      return {-1, true};
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - now).count() + 1;
    return {static_cast<int>(left), false};
  }
};

class SdlContext final : public Context {
 public:
  SdlContext(SDL_Window* window, std::shared_ptr<RepaintState> repaint) : window_(window), repaint_(std::move(repaint)) {}

  commun::RepaintHandle repaint_handle() override {
    // The state outlives the window if a task still holds the handle.
    std::weak_ptr<RepaintState> weak = repaint_;
    return commun::RepaintHandle([weak](std::chrono::milliseconds delay) {
      if (auto state = weak.lock()) state->request(delay);
    });
  }

  TextureId upload_texture(std::span<const unsigned char> rgba, int width, int height, Filtering filtering) override {
    if (width <= 0 || height <= 0 || rgba.size() < static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4)
      return 0;
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    GLint filter = filtering == Filtering::linear ? GL_LINEAR : GL_NEAREST;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    return static_cast<TextureId>(texture);
  }

  void release_texture(TextureId texture) override {
    if (texture == 0) return;
    GLuint id = static_cast<GLuint>(texture);
    glDeleteTextures(1, &id);
  }

  void minimise() override { SDL_MinimizeWindow(window_); }

  bool open_address(const std::string& address) override { return SDL_OpenURL(address.c_str()) == 0; }

  std::map<std::string, std::any>& data_store() override { return store_; }

  std::uint64_t frames_drawn() const override { return frames_; }
  void close() override { closing_ = true; }
  void replace_font_atlas(std::unique_ptr<ImFontAtlas> atlas, std::function<void()> adopt) override {
    if (!shares_atlas_ || atlas == nullptr || !atlas->IsBuilt()) return;
    pending_atlas_ = std::move(atlas);
    adopt_pending_ = std::move(adopt);
    repaint_->request(std::chrono::milliseconds(0));
  }

  std::uint64_t frames_ = 0;
  bool closing_ = false;
  bool shares_atlas_ = false;  // the GUI context's atlas is the shell's, not its own
  std::unique_ptr<ImFontAtlas> pending_atlas_;
  std::function<void()> adopt_pending_;

 private:
  SDL_Window* window_;
  std::shared_ptr<RepaintState> repaint_;
  std::map<std::string, std::any> store_;
};

struct GlChoice {
  int major, minor, profile;
  const char* glsl;
};

// The font atlas goes up as its one 8-bit channel, read by the sampler as
// white with that alpha: a quarter of the RGBA upload, and no conversion at
// start. Texture swizzles need GL 3.3. 0 when the upload failed.
GLuint upload_alpha_texture(const ImFontAtlas& atlas) {
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  const GLint swizzle[] = {GL_ONE, GL_ONE, GL_ONE, GL_RED};
  glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, atlas.TexWidth, atlas.TexHeight, 0, GL_RED, GL_UNSIGNED_BYTE,
               atlas.TexPixelsAlpha8);
  if (glGetError() != GL_NO_ERROR) {
    glDeleteTextures(1, &texture);
    return 0;
  }
  return texture;
}

bool has_alpha_pixels_only(const ImFontAtlas& atlas) {
  return atlas.TexPixelsAlpha8 != nullptr && atlas.TexPixelsRGBA32 == nullptr && atlas.TexWidth > 0 &&
         atlas.TexHeight > 0;
}

// The toolkit's backend would convert and upload RGBA itself, so it makes its
// device objects over a one-pixel stand-in first; without swizzles (GL 3.0)
// it uploads RGBA as usual.
GLuint upload_alpha_font_atlas(ImFontAtlas& atlas) {
  if (!has_alpha_pixels_only(atlas)) return 0;
  static unsigned int white = 0xFFFFFFFFu;
  const int width = atlas.TexWidth;
  const int height = atlas.TexHeight;
  atlas.TexPixelsRGBA32 = &white;
  atlas.TexWidth = 1;
  atlas.TexHeight = 1;
  const bool made = ImGui_ImplOpenGL3_CreateDeviceObjects();
  atlas.TexPixelsRGBA32 = nullptr;  // never the atlas's to free
  atlas.TexWidth = width;
  atlas.TexHeight = height;
  if (!made) return 0;

  const GLuint texture = upload_alpha_texture(atlas);
  if (texture == 0) {
    // The backend's stand-in stays; the real atlas goes up as RGBA.
    ImGui_ImplOpenGL3_DestroyFontsTexture();
    ImGui_ImplOpenGL3_CreateFontsTexture();
    return 0;
  }
  atlas.SetTexID(reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(texture)));
  return texture;
}

void clear_gl_errors() {
  for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
    // earlier errors are not the upload's
  }
}

}  // namespace

std::expected<void, std::string> run(const WindowSettings& settings, const CreateApplication& create) {
  std::unique_ptr<ImFontAtlas> atlas;
  std::thread preparation;
  if (settings.prepare) {
    atlas = std::make_unique<ImFontAtlas>();
    preparation = std::thread([&settings, fonts = atlas.get()] {
      try {
        settings.prepare(*fonts);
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
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_TIMER | SDL_INIT_EVENTS) != 0) {
    wait_for_preparation();
    return std::unexpected(std::string("SDL : ") + SDL_GetError());
  }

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
    window = SDL_CreateWindow(settings.title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, settings.width,
                              settings.height, SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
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
  SDL_SetWindowMinimumSize(window, settings.min_width, settings.min_height);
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

  auto repaint = std::make_shared<RepaintState>();
  repaint->wake_event = SDL_RegisterEvents(1);
  std::optional<SdlContext> context;
  context.emplace(window, repaint);
  context->shares_atlas_ = atlas != nullptr;

  std::unique_ptr<Application> application = create(*context);

  // After the application's set-up, which may still change the atlas, as the
  // backend would at the first frame.
  GLuint alpha_font_texture = 0;
  const bool swizzles = glsl == choices[0].glsl;
  if (atlas && swizzles) {
    clear_gl_errors();
    alpha_font_texture = upload_alpha_font_atlas(*atlas);
  }
  // A replacement atlas goes up the way the first one did, then the first one
  // and its texture go.
  auto swap_font_atlas = [&] {
    std::unique_ptr<ImFontAtlas> next = std::move(context->pending_atlas_);
    ImGui::GetIO().Fonts = next.get();
    if (context->adopt_pending_) context->adopt_pending_();
    context->adopt_pending_ = nullptr;
    GLuint next_texture = 0;
    if (alpha_font_texture != 0 && has_alpha_pixels_only(*next)) {
      clear_gl_errors();
      next_texture = upload_alpha_texture(*next);
    }
    if (next_texture != 0) {
      next->SetTexID(reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(next_texture)));
    } else {
      ImGui_ImplOpenGL3_DestroyFontsTexture();  // the backend's own, made from the atlas in use
      ImGui_ImplOpenGL3_CreateFontsTexture();
    }
    if (alpha_font_texture != 0) glDeleteTextures(1, &alpha_font_texture);
    alpha_font_texture = next_texture;
    atlas = std::move(next);
  };

  bool running = application != nullptr;
  int follow_up_frames = 1;  // the first frame, and one more once fonts and sizes settle
  while (running && !context->closing_) {
    auto [timeout, due] = repaint->take_due();
    bool draw = due || follow_up_frames > 0;
    bool had_input = false;
    SDL_Event event;
    bool got = draw ? SDL_PollEvent(&event) != 0
                    : (timeout < 0 ? SDL_WaitEvent(&event) != 0 : SDL_WaitEventTimeout(&event, timeout) != 0);
    while (got) {
      if (event.type == repaint->wake_event) {
        // Only the deadline changed: looked at below.
      } else {
        ImGui_ImplSDL2_ProcessEvent(&event);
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

    if (context->pending_atlas_) swap_font_atlas();
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    ImGui::NewFrame();
    application->frame(*context);
    ImGui::Render();
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(window, &w, &h);
    glViewport(0, 0, w, h);
    glClearColor(settings.clear_rgba[0], settings.clear_rgba[1], settings.clear_rgba[2], settings.clear_rgba[3]);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    SDL_GL_SwapWindow(window);
    ++context->frames_;
  }

  if (const char* count = std::getenv("VMR_COMPTE_IMAGES"); count != nullptr && *count != '\0') {
    std::fprintf(stderr, "images dessinées : %llu\n", static_cast<unsigned long long>(context->frames_));
  }
  application.reset();
  context.reset();
  ImGui_ImplOpenGL3_Shutdown();
  if (alpha_font_texture != 0) glDeleteTextures(1, &alpha_font_texture);
  ImGui_ImplSDL2_Shutdown();
  ImGui::DestroyContext();
  atlas.reset();
  SDL_GL_DeleteContext(gl);
  SDL_DestroyWindow(window);
  SDL_Quit();
  return {};
}

}  // namespace fenetre
