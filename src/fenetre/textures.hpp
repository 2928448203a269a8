#pragma once
// Pictures as OpenGL textures, on the window thread with its context current.
#include <span>

#include "commun/texture.hpp"

namespace fenetre {

// 0 when the size does not match the pixels.
commun::TextureHandle upload_rgba_texture(std::span<const unsigned char> rgba, int width, int height,
                                          commun::Filtering filtering);
void release_texture_now(commun::TextureHandle texture);

}  // namespace fenetre
