/*
 * Uploads RGBA8 pixels as an OpenGL 2D texture with the chosen filtering and clamped edges, and
 * deletes such textures. The handle is the GL texture name, and 0 stands for no texture.
 */
#include "fenetre/textures.hpp"

#include <SDL_opengl.h>

#include <cstddef>

namespace fenetre {

commun::TextureHandle upload_rgba_texture(std::span<const unsigned char> rgba, int width, int height,
                                          commun::Filtering filtering) {
  // Needs at least width × height × 4 bytes: a 2×3 picture needs 24. Longer spans are accepted and
  // only their first bytes are read; a zero or negative size gives 0.
  if (width <= 0 || height <= 0 || rgba.size() < static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4)
    return 0;
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  GLint filter = filtering == commun::Filtering::linear ? GL_LINEAR : GL_NEAREST;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  // Rows are read tightly packed, each starting right after the previous one.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  return static_cast<commun::TextureHandle>(texture);
}

void release_texture_now(commun::TextureHandle texture) {
  // 0 is what an upload returns when it refuses the pixels, so releasing it does nothing.
  if (texture == 0) return;
  GLuint id = static_cast<GLuint>(texture);
  glDeleteTextures(1, &id);
}

}  // namespace fenetre
