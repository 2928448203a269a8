#pragma once
// The toolkit shell: one native window with an OpenGL context and Dear ImGui,
// an event loop that sleeps until input or a repaint request, and the few
// services the application asks of the toolkit.
#include <any>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <utility>

#include "commun/repeindre.hpp"
#include "commun/texture.hpp"

struct ImFontAtlas;

namespace fenetre {

struct WindowSettings {
  std::string title = "Velmora Online";
  int width = 1280;
  int height = 760;
  int min_width = 1024;
  int min_height = 640;
  // #0C0C0C at alpha 180.
  float clear_rgba[4] = {12 / 255.0f, 12 / 255.0f, 12 / 255.0f, 180 / 255.0f};
  // When set, runs on a second thread while the window and its GL context are
  // made, before any GUI context exists: work that needs neither (baking the
  // fonts into the atlas the GUI context then shares, decoding pictures), so
  // that the first frame does not wait for both in a row.
  // `scale` is the monitor's (pixels per logical point) as the system gives it
  // before the window exists: the fonts are baked at it.
  std::function<void(ImFontAtlas&, float scale)> prepare;
};

using Filtering = commun::Filtering;
using TextureId = commun::TextureHandle;

// Another event loop whose work runs on the window thread (the accessibility
// bus): what is ready runs at every turn of the loop, frame or not; while
// the window sleeps it watches for more and wakes it (Context::loop_wake).
class LoopCompanion {
 public:
  virtual ~LoopCompanion() = default;
  virtual void run_ready() = 0;
  virtual void sleep_begins() = 0;
  virtual void sleep_ends() = 0;
};

// What the application may ask of the toolkit from the window thread.
class Context {
 public:
  virtual ~Context() = default;
  // Thread-safe repaint requests, handed to background tasks.
  virtual commun::RepaintHandle repaint_handle() = 0;
  virtual TextureId upload_texture(std::span<const unsigned char> rgba, int width, int height, Filtering filtering) = 0;
  virtual void release_texture(TextureId texture) = 0;
  virtual void minimise() = 0;
  virtual bool open_address(const std::string& address) = 0;
  // Free-form store for the application's long-lived toolkit data.
  virtual std::map<std::string, std::any>& data_store() = 0;
  // Frames drawn since the window opened.
  virtual std::uint64_t frames_drawn() const = 0;
  // Ends the run loop after the current frame.
  virtual void close() = 0;
  // Makes `atlas` (built) the fonts of the GUI context between two frames:
  // `adopt` runs once the context uses it, to point the application's font
  // lookups at it; the previous atlas and its texture are then released.
  virtual void replace_font_atlas(std::unique_ptr<ImFontAtlas> atlas, std::function<void()> adopt) = 0;
  // Pixels per logical point of the monitor the window is on. When it
  // changes, the fonts are the application's to bake again at it.
  virtual float display_scale() const { return 1; }
  // The companion the loop runs (none: nullptr), which must outlive its turn.
  virtual void set_loop_companion(LoopCompanion*) {}
  // Thread-safe: wakes the loop without asking for a frame.
  virtual std::function<void()> loop_wake() { return [] {}; }
  // The window's top left corner on the screen, in pixels.
  virtual std::pair<int, int> window_origin() const { return {0, 0}; }
  // The system's handle of the window (Windows: its HWND), or nullptr.
  virtual void* native_window() const { return nullptr; }
};

class Application {
 public:
  virtual ~Application() = default;
  // Called inside ImGui::NewFrame()/Render() whenever the window must be redrawn.
  virtual void frame(Context& context) = 0;
  // Called once that frame is on the screen (after the buffer swap).
  virtual void frame_shown(Context&) {}
};

using CreateApplication = std::function<std::unique_ptr<Application>(Context&)>;

// Opens the window and runs until it closes; the frames it drew. An error
// means the window could not be opened.
std::expected<std::uint64_t, std::string> run(const WindowSettings& settings, const CreateApplication& create);

}  // namespace fenetre
