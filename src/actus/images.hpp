#pragma once
// News pictures: bounded decoding into RGBA, and the crop that fills a frame.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace actus {

struct DecodedPicture {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> rgba;  // 8-bit RGBA, not premultiplied, rows top to bottom
  bool operator==(const DecodedPicture&) const = default;
};

enum class PictureFormat { png, jpeg, webp, bmp };

// What the picture's header says, read without decoding the pixels.
struct PictureHeader {
  PictureFormat format;
  int width = 0;
  int height = 0;
  int bytes_per_channel = 1;  // 2 for 16-bit PNG
};

inline constexpr int max_picture_side = 4096;
inline constexpr std::uint64_t max_decoded_bytes = 96ull * 1024 * 1024;
inline constexpr int max_shown_width = 1280;

// The format is taken from the bytes alone; nothing for other formats or a
// header that cannot be read.
std::optional<PictureHeader> read_picture_header(std::span<const unsigned char> bytes);
bool within_picture_limits(const PictureHeader& header);

// PNG, JPEG, WebP or BMP within the limits, scaled down to 1280 wide at most.
std::optional<DecodedPicture> decode_news_picture(std::span<const unsigned char> bytes);

// The size a picture is shown at: pictures wider than 1280 are scaled down.
struct PictureSize {
  int width;
  int height;
};
PictureSize shown_size(int width, int height);

// Texture coordinates of the part of the picture that fills the frame.
struct CropRect {
  float x0 = 0, y0 = 0, x1 = 1, y1 = 1;
};
CropRect cover_crop(float picture_width, float picture_height, float frame_width, float frame_height,
                    float align_x, float align_y);

}  // namespace actus
