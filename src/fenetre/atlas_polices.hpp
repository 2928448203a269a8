#pragma once
// The font atlas's texture: the first atlas once the application is set up,
// then any atlas that replaces it between two frames.
#include <SDL_opengl.h>

struct ImFontAtlas;

namespace fenetre {

class FontAtlasTexture {
 public:
  // After the backend's init and the application's set-up, which may still
  // change the atlas, as the backend itself would at the first frame.
  // `swizzles`: the GL context reads texture swizzles (3.3 and later).
  void upload_first(ImFontAtlas& atlas, bool swizzles);
  // `next`, already the GUI context's atlas, goes up the way the first one
  // did; the previous texture goes.
  void upload_replacement(ImFontAtlas& next);
  // Before the backend shuts down.
  void release();

 private:
  GLuint alpha_texture_ = 0;  // 0: the backend's own RGBA texture is in use
};

}  // namespace fenetre
