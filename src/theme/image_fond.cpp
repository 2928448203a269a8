/*
 * Decodes the picture stored in the program with stb_image into an RGBA Image, checking its header
 * before any pixel allocation. A decoded image becomes a Picture by uploading it through the
 * caller's function. Every failure, from empty bytes to a refused upload, ends in an empty
 * optional rather than an error.
 */
#include <climits>
#include <cstring>

#include <stb/stb_image.h>

#include "theme/textures.hpp"

namespace resources {
std::span<const unsigned char> season_headline_picture();
}

namespace theme {

namespace {

// Far above the picture stored in the program; a bound on what a damaged
// header could make the decoder allocate.
constexpr int max_side = 8192;

}  // namespace

std::optional<Image> decode_picture(std::span<const unsigned char> bytes) {
  // stb_image takes the length as an int, so buffers above INT_MAX are refused along with empty
  // ones.
  if (bytes.empty() || bytes.size() > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
  const auto length = static_cast<int>(bytes.size());
  int width = 0, height = 0, components = 0;
  // Reading only the header first lets oversized dimensions be refused before decoding allocates
  // anything.
  if (stbi_info_from_memory(bytes.data(), length, &width, &height, &components) == 0) return std::nullopt;
  if (width <= 0 || height <= 0 || width > max_side || height > max_side) return std::nullopt;

  // Asking for 4 channels makes stb convert every source format to RGBA, while components still
  // reports the file's own count. At the 8192 limit the buffer is 268,435,456 bytes, well within
  // size_t.
  stbi_uc* pixels = stbi_load_from_memory(bytes.data(), length, &width, &height, &components, 4);
  if (pixels == nullptr) return std::nullopt;
  Image image;
  image.width = width;
  image.height = height;
  const std::size_t size = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
  image.rgba.resize(size);
  // The pixels are copied so that the stb buffer can be released with its own free function.
  std::memcpy(image.rgba.data(), pixels, size);
  stbi_image_free(pixels);
  return image;
}

std::optional<Image> decode_background_picture() { return decode_picture(resources::season_headline_picture()); }

std::optional<Picture> load_background_picture(const UploadTexture& upload) {
  // No decoding happens without an upload function.
  if (!upload) return std::nullopt;
  return upload_picture(decode_background_picture(), upload);
}

std::optional<Picture> upload_picture(const std::optional<Image>& image, const UploadTexture& upload) {
  if (!upload || !image) return std::nullopt;
  ImTextureID texture = upload(image->rgba, image->width, image->height, Filtering::linear);
  // A null handle from the upload counts as failure.
  if (texture == nullptr) return std::nullopt;
  return Picture{texture, image->width, image->height};
}

}  // namespace theme
