// libvmr-bench-jalons.so: loaded with LD_PRELOAD into a window program, it
// notes on stderr when the program's window and GL context are made, when its
// first two frames are swapped, and when the shared-library calls of the
// launcher's start-up steps begin and end (font atlas build with FreeType,
// credential store search, picture decoding), in milliseconds since the
// library was loaded (after the dynamic loader's work):
//   "jalon fenetre <ms>", "jalon contexte-gl <ms>", "jalon echange-1 <ms>"...
// It wraps library functions only, so the program itself is unchanged.
#include <SDL.h>
#include <dlfcn.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <chrono>
#include <cstdio>

namespace {

using Clock = std::chrono::steady_clock;
const Clock::time_point loaded = Clock::now();
int swaps = 0;

void mark(const char* what) {
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - loaded).count();
  std::fprintf(stderr, "jalon %s %.1f\n", what, ms);
}

template <typename F>
F next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

SDL_Window* SDL_CreateWindow(const char* title, int x, int y, int w, int h, Uint32 flags) {
  static auto real = next<SDL_Window* (*)(const char*, int, int, int, int, Uint32)>("SDL_CreateWindow");
  SDL_Window* window = real(title, x, y, w, h, flags);
  mark("fenetre");
  return window;
}

SDL_GLContext SDL_GL_CreateContext(SDL_Window* window) {
  static auto real = next<SDL_GLContext (*)(SDL_Window*)>("SDL_GL_CreateContext");
  SDL_GLContext context = real(window);
  mark("contexte-gl");
  return context;
}

void SDL_GL_SwapWindow(SDL_Window* window) {
  static auto real = next<void (*)(SDL_Window*)>("SDL_GL_SwapWindow");
  real(window);
  if (swaps < 2) {
    ++swaps;
    mark(swaps == 1 ? "echange-1" : "echange-2");
  }
}

// The toolkit's FreeType font builder makes and ends its own library around
// the building of the font atlas.
FT_Error FT_New_Library(FT_Memory memory, FT_Library* library) {
  static auto real = next<FT_Error (*)(FT_Memory, FT_Library*)>("FT_New_Library");
  mark("polices-debut");
  return real(memory, library);
}

FT_Error FT_Done_Library(FT_Library library) {
  static auto real = next<FT_Error (*)(FT_Library)>("FT_Done_Library");
  FT_Error error = real(library);
  mark("polices-fin");
  return error;
}

// Declared here: the program may not link these libraries at all.
unsigned char* stbi_load_from_memory(const unsigned char* buffer, int length, int* x, int* y, int* channels,
                                     int desired) {
  static auto real = next<unsigned char* (*)(const unsigned char*, int, int*, int*, int*, int)>(
      "stbi_load_from_memory");
  mark("image-debut");
  unsigned char* pixels = real(buffer, length, x, y, channels, desired);
  mark("image-fin");
  return pixels;
}

using SearchSync = void* (*)(void*, const void*, void*, int, void*, void**);
void* secret_service_search_sync(void* service, const void* schema, void* attributes, int flags, void* cancellable,
                                 void** error) {
  static auto real = next<SearchSync>("secret_service_search_sync");
  mark("trousseau-debut");
  void* found = real(service, schema, attributes, flags, cancellable, error);
  mark("trousseau-fin");
  return found;
}

}  // extern "C"
