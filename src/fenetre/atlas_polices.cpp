#include "fenetre/atlas_polices.hpp"

#include <imgui.h>
#include <imgui_impl_opengl3.h>

#include <cstdint>

namespace fenetre {

namespace {

// The 8-bit upload hands the backend a one-pixel stand-in through the atlas's
// pixel fields, so that it makes its device objects without converting the
// atlas to RGBA: that relies on how the 1.86 backend and atlas read those
// fields. Any other version gets the backend's ordinary RGBA upload.
#if IMGUI_VERSION_NUM >= 18600 && IMGUI_VERSION_NUM < 18700
constexpr bool alpha_upload_known = true;
#else
constexpr bool alpha_upload_known = false;
#endif

bool has_alpha_pixels_only(const ImFontAtlas& atlas) {
  return atlas.TexPixelsAlpha8 != nullptr && atlas.TexPixelsRGBA32 == nullptr && atlas.TexWidth > 0 &&
         atlas.TexHeight > 0;
}

void clear_gl_errors() {
  for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
    // earlier errors are not the upload's
  }
}

// The atlas as its one 8-bit channel, read by the sampler as white with that
// alpha: a quarter of the RGBA upload, and no conversion. 0 when it failed.
GLuint upload_alpha_texture(ImFontAtlas& atlas) {
  clear_gl_errors();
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
  atlas.SetTexID(reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(texture)));
  return texture;
}

// The backend's own texture, converted to RGBA from the GUI context's atlas.
void upload_through_backend() {
  ImGui_ImplOpenGL3_DestroyFontsTexture();
  ImGui_ImplOpenGL3_CreateFontsTexture();
}

}  // namespace

void FontAtlasTexture::upload_first(ImFontAtlas& atlas, bool swizzles) {
  if (!alpha_upload_known || !swizzles || !has_alpha_pixels_only(atlas)) return;  // the backend's first frame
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
  if (!made) return;
  alpha_texture_ = upload_alpha_texture(atlas);
  if (alpha_texture_ == 0) upload_through_backend();  // the stand-in goes, the atlas goes up as RGBA
}

void FontAtlasTexture::upload_replacement(ImFontAtlas& next) {
  GLuint next_texture = 0;
  if (alpha_texture_ != 0 && has_alpha_pixels_only(next)) next_texture = upload_alpha_texture(next);
  if (next_texture == 0) upload_through_backend();
  release();
  alpha_texture_ = next_texture;
}

void FontAtlasTexture::release() {
  if (alpha_texture_ != 0) glDeleteTextures(1, &alpha_texture_);
  alpha_texture_ = 0;
}

}  // namespace fenetre
