// News pictures (PNG, JPEG, WebP, BMP) through the limits.
#include <span>

#include "actus/images.hpp"
#include "fuzz/cible.hpp"

VMR_CIBLE(text) {
  std::span<const unsigned char> bytes(reinterpret_cast<const unsigned char*>(text.data()), text.size());
  if (auto picture = actus::decode_news_picture(bytes)) {
    if (picture->width > actus::max_shown_width ||
        picture->rgba.size() != static_cast<std::size_t>(picture->width) * picture->height * 4) {
      __builtin_trap();
    }
  }
}
