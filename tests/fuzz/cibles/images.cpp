// News pictures (PNG, JPEG, WebP, BMP) through the limits. Pictures that
// declare more than 256 x 256 pixels only have their header read: decoding
// them is slow under the sanitizers and reaches no other code of the
// parsers (the limits themselves are the unit tests' job).
#include <span>

#include "actus/images.hpp"
#include "fuzz/cible.hpp"

VMR_CIBLE(text) {
  std::span<const unsigned char> bytes(reinterpret_cast<const unsigned char*>(text.data()), text.size());
  auto header = actus::read_picture_header(bytes);
  if (!header || static_cast<long long>(header->width) * header->height > 256 * 256) return;
  if (auto picture = actus::decode_news_picture(bytes)) {
    if (picture->width > actus::max_shown_width ||
        picture->rgba.size() != static_cast<std::size_t>(picture->width) * picture->height * 4) {
      __builtin_trap();
    }
  }
}
