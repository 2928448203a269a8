#pragma once
// stb_image with every allocation of the decoder counted against a budget: a
// picture whose compressed data inflates past what its declared size needs
// (a decompression bomb) fails as soon as it would exceed the budget, instead
// of growing the decoder's buffers to gigabytes.
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace actus {

struct BoundedDecode {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> rgba;
};

// PNG, JPEG or BMP to 8-bit RGBA; nothing on a decoding error or when the
// decoder would hold more than `budget` bytes at once. `peak`, when given,
// receives the most the decoder held at once (for tests and benchmarks).
std::optional<BoundedDecode> stb_decode_rgba_bounded(std::span<const unsigned char> bytes, std::size_t budget,
                                                     std::size_t* peak = nullptr);

// stb_image's header reads, from the same copy of the decoder.
bool stb_header(std::span<const unsigned char> bytes, int& width, int& height, int& channels);
bool stb_is_16_bit(std::span<const unsigned char> bytes);

}  // namespace actus
