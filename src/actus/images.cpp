// News pictures: stb_image for PNG, JPEG and BMP, libwebp for WebP, and
// stb_image_resize for the downscale. Sizes are checked from the header
// before any pixel is decoded, and the decoders' memory is held to what
// that size needs (decodage_borne.cpp; libwebp decodes into our buffer).
#include "actus/images.hpp"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>

#include "actus/decodage_borne.hpp"

#include <stb/stb_image_resize.h>
#include <webp/decode.h>

namespace actus {

namespace {

bool starts_with(std::span<const unsigned char> bytes, std::size_t offset, std::string_view magic) {
  if (bytes.size() < offset + magic.size()) return false;
  return std::memcmp(bytes.data() + offset, magic.data(), magic.size()) == 0;
}

std::optional<PictureFormat> sniff_format(std::span<const unsigned char> bytes) {
  if (starts_with(bytes, 0, "\x89PNG\r\n\x1a\n")) return PictureFormat::png;
  if (starts_with(bytes, 0, "\xFF\xD8\xFF")) return PictureFormat::jpeg;
  if (starts_with(bytes, 0, "RIFF") && starts_with(bytes, 8, "WEBP")) return PictureFormat::webp;
  if (starts_with(bytes, 0, "BM")) return PictureFormat::bmp;
  return std::nullopt;
}

std::uint64_t declared_bytes(const PictureHeader& header) {
  return static_cast<std::uint64_t>(header.width) * static_cast<std::uint64_t>(header.height) * 4u *
         static_cast<std::uint64_t>(header.bytes_per_channel);
}

}  // namespace

std::optional<PictureHeader> read_picture_header(std::span<const unsigned char> bytes) {
  auto format = sniff_format(bytes);
  if (!format || bytes.size() > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
  PictureHeader header{*format};
  if (*format == PictureFormat::webp) {
    if (!WebPGetInfo(bytes.data(), bytes.size(), &header.width, &header.height)) return std::nullopt;
    return header;
  }
  int channels = 0;
  if (!stb_header(bytes, header.width, header.height, channels)) return std::nullopt;
  if (*format == PictureFormat::png && stb_is_16_bit(bytes)) header.bytes_per_channel = 2;
  return header;
}

bool within_picture_limits(const PictureHeader& header) {
  if (header.width < 1 || header.height < 1) return false;
  if (header.width > max_picture_side || header.height > max_picture_side) return false;
  // Decoded to four channels, at the source's depth while decoding.
  return declared_bytes(header) <= max_decoded_bytes;
}

PictureSize shown_size(int width, int height) {
  if (width <= max_shown_width) return {width, height};
  // f = min(1280 / w, 4096 / h); exact integer rounding, halves away from zero.
  const std::int64_t w = width;
  const std::int64_t h = height;
  std::int64_t num = max_shown_width;
  std::int64_t den = w;
  if (static_cast<std::int64_t>(max_picture_side) * w < num * h) {
    num = max_picture_side;
    den = h;
  }
  auto scaled = [&](std::int64_t v) { return std::max<std::int64_t>(1, (2 * v * num + den) / (2 * den)); };
  return {static_cast<int>(scaled(w)), static_cast<int>(scaled(h))};
}

std::optional<DecodedPicture> decode_news_picture(std::span<const unsigned char> bytes) {
  auto header = read_picture_header(bytes);
  if (!header || !within_picture_limits(*header)) return std::nullopt;

  DecodedPicture picture;
  if (header->format == PictureFormat::webp) {
    // Decoded straight into a buffer of the declared size: libwebp refuses
    // a picture that would not fit, and allocates only its per-row state.
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) return std::nullopt;
    if (WebPGetFeatures(bytes.data(), bytes.size(), &config.input) != VP8_STATUS_OK) return std::nullopt;
    if (config.input.has_animation || config.input.width != header->width ||
        config.input.height != header->height) {
      return std::nullopt;
    }
    const std::size_t stride = static_cast<std::size_t>(header->width) * 4;
    picture.rgba.resize(stride * static_cast<std::size_t>(header->height));
    config.output.colorspace = MODE_RGBA;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = picture.rgba.data();
    config.output.u.RGBA.stride = static_cast<int>(stride);
    config.output.u.RGBA.size = picture.rgba.size();
    const VP8StatusCode status = WebPDecode(bytes.data(), bytes.size(), &config);
    WebPFreeDecBuffer(&config.output);
    if (status != VP8_STATUS_OK) return std::nullopt;
    picture.width = header->width;
    picture.height = header->height;
  } else {
    // Room for the decoder's few whole-picture buffers (inflated data,
    // unfiltered rows, the conversion to four channels) and the input it
    // gathers; a stream that inflates past it is a bomb.
    const std::size_t budget = static_cast<std::size_t>(4 * declared_bytes(*header)) + 2 * bytes.size() + (1u << 20);
    auto decoded = stb_decode_rgba_bounded(bytes, budget);
    if (!decoded || decoded->width != header->width || decoded->height != header->height) return std::nullopt;
    picture.rgba = std::move(decoded->rgba);
    picture.width = decoded->width;
    picture.height = decoded->height;
  }

  const PictureSize target = shown_size(picture.width, picture.height);
  if (target.width == picture.width && target.height == picture.height) return picture;

  std::vector<unsigned char> scaled(static_cast<std::size_t>(target.width) * static_cast<std::size_t>(target.height) * 4);
  // The cubic B-spline is stb's smoothest filter: no ringing on photos and text.
  const int ok = stbir_resize_uint8_generic(picture.rgba.data(), picture.width, picture.height, 0, scaled.data(),
                                            target.width, target.height, 0, 4, 3, 0, STBIR_EDGE_CLAMP,
                                            STBIR_FILTER_CUBICBSPLINE, STBIR_COLORSPACE_SRGB, nullptr);
  if (!ok) return std::nullopt;
  return DecodedPicture{target.width, target.height, std::move(scaled)};
}

CropRect cover_crop(float picture_width, float picture_height, float frame_width, float frame_height, float align_x,
                    float align_y) {
  if (picture_width <= 0 || picture_height <= 0 || frame_width <= 0 || frame_height <= 0) return {};
  const float p = picture_width / picture_height;
  const float t = frame_width / frame_height;
  float kx = 1;
  float ky = 1;
  if (p > t) {
    kx = t / p;
  } else {
    ky = p / t;
  }
  const float x0 = align_x * (1 - kx);
  const float y0 = align_y * (1 - ky);
  return {x0, y0, x0 + kx, y0 + ky};
}

}  // namespace actus
