// News pictures (PNG, JPEG, WebP, BMP) through the limits, whatever size
// they declare: a picture over the limits is refused from its header alone,
// one within them is decoded (at most 96 MiB, the limits' own bound) and
// comes out no wider than it is shown.
#include <span>

#include "actus/images.hpp"
#include "fuzz/cible.hpp"

VMR_CIBLE(text) {
  std::span<const unsigned char> bytes(reinterpret_cast<const unsigned char*>(text.data()), text.size());
  auto header = actus::read_picture_header(bytes);
  auto picture = actus::decode_news_picture(bytes);
  if (!picture) return;
  if (!header || !actus::within_picture_limits(*header)) __builtin_trap();
  const actus::PictureSize shown = actus::shown_size(header->width, header->height);
  if (picture->width != shown.width || picture->height != shown.height || picture->width > actus::max_shown_width ||
      picture->rgba.size() != static_cast<std::size_t>(picture->width) * picture->height * 4) {
    __builtin_trap();
  }
}
