#pragma once
// The one way the program names a texture the window made and how it is
// sampled, shared by the window shell, the theme and the application state.
#include <cstdint>

namespace commun {

// The value of the toolkit's texture id (an OpenGL name here); 0 is none.
using TextureHandle = std::uintptr_t;

enum class Filtering { linear, nearest };

}  // namespace commun
