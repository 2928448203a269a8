/*
 * Builds real picture files in memory for the decoder tests. Each encoder starts from
 * uniform_rgba, a buffer of one colour. encode_stb passes it to stb_image_write's callback
 * writers, which grow a Bytes vector through append_to, and encode_webp uses libwebp's lossless
 * encoder. For PNG forms that stb cannot write, png_file lays out the signature and the IHDR,
 * PLTE, IDAT and IEND chunks itself through detail::put32 and detail::chunk, which the bomb tests
 * also call.
 */
#pragma once
// Real picture files for the tests, made with the encoders of the libraries
// the launcher decodes with (stb_image_write, libwebp) and zlib for the PNG
// variants stb cannot write (palette, 16-bit, header-only).
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <stb/stb_image_write.h>
#include <webp/encode.h>
#include <webp/types.h>

namespace vmr_tests {

using Bytes = std::vector<unsigned char>;

struct Colour {
  unsigned char r, g, b, a;
};

// Both sides are widened to size_t before multiplying, so 1000 × 1000 × 4 = 4000000 bytes is
// computed without int arithmetic.
inline std::vector<unsigned char> uniform_rgba(int w, int h, Colour c) {
  std::vector<unsigned char> px(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
  for (std::size_t i = 0; i < px.size(); i += 4) {
    px[i] = c.r, px[i + 1] = c.g, px[i + 2] = c.b, px[i + 3] = c.a;
  }
  return px;
}

// Write callback for stb: context is the Bytes passed to the writer, and each piece of output is
// appended in the order stb emits it.
inline void append_to(void* context, void* data, int size) {
  auto* out = static_cast<Bytes*>(context);
  auto* bytes = static_cast<unsigned char*>(data);
  out->insert(out->end(), bytes, bytes + size);
}

enum class Kind { png, jpeg, bmp };

inline Bytes encode_stb(Kind kind, int w, int h, Colour c) {
  auto px = uniform_rgba(w, h, c);
  Bytes out;
  switch (kind) {
    case Kind::png:
      stbi_write_png_to_func(append_to, &out, w, h, 4, px.data(), w * 4);
      break;
    case Kind::jpeg:
      stbi_write_jpg_to_func(append_to, &out, w, h, 4, px.data(), 90);
      break;
    case Kind::bmp:
      stbi_write_bmp_to_func(append_to, &out, w, h, 4, px.data());
      break;
  }
  return out;
}

// libwebp allocates the encoded buffer; it is copied into a vector and then released with
// WebPFree.
inline Bytes encode_webp(int w, int h, Colour c) {
  auto px = uniform_rgba(w, h, c);
  std::uint8_t* data = nullptr;
  std::size_t size = WebPEncodeLosslessRGBA(px.data(), w, h, w * 4, &data);
  Bytes out(data, data + size);
  WebPFree(data);
  return out;
}

namespace detail {
// Big-endian, as PNG stores its numbers: 1000 gives 00 00 03 E8.
inline void put32(Bytes& out, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<unsigned char>(v >> s));
}
// Writes the length, the type, the data, then the CRC-32 of type and data together. The length is
// left out of the CRC, which is why typed is built first.
inline void chunk(Bytes& out, const char* type, const Bytes& data) {
  put32(out, static_cast<std::uint32_t>(data.size()));
  Bytes typed(type, type + 4);
  typed.insert(typed.end(), data.begin(), data.end());
  out.insert(out.end(), typed.begin(), typed.end());
  put32(out, static_cast<std::uint32_t>(crc32(0, typed.data(), static_cast<uInt>(typed.size()))));
}
}  // namespace detail

// A PNG with the given header; `rows` are the raw scanlines (filter byte
// included). Empty rows give a header-only file with a dummy data chunk.
inline Bytes png_file(std::uint32_t w, std::uint32_t h, unsigned char bit_depth, unsigned char colour_type,
                      const Bytes& rows, const Bytes& palette = {}) {
  Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  Bytes ihdr;
  detail::put32(ihdr, w);
  detail::put32(ihdr, h);
  ihdr.insert(ihdr.end(), {bit_depth, colour_type, 0, 0, 0});
  detail::chunk(out, "IHDR", ihdr);
  // PLTE must sit between IHDR and IDAT, and it is written only when a palette is given.
  if (!palette.empty()) detail::chunk(out, "PLTE", palette);
  // compress reads size as the buffer's capacity and writes the compressed length back into it,
  // and the vector is then trimmed to that length.
  Bytes compressed(compressBound(static_cast<uLong>(rows.size())) + 16);
  uLongf size = static_cast<uLongf>(compressed.size());
  if (rows.empty()) {
    // With no rows, the IDAT gets a four-byte zlib header and an empty final block, so the file
    // has a header but no pixel data.
    compressed = {0x78, 0x9c, 0x03, 0x00};
  } else {
    compress(compressed.data(), &size, rows.data(), static_cast<uLong>(rows.size()));
    compressed.resize(size);
  }
  detail::chunk(out, "IDAT", compressed);
  detail::chunk(out, "IEND", {});
  return out;
}

// 1 x 1 GIF.
inline Bytes gif_file() {
  // Kept as a fixed literal because none of the included encoders writes GIF.
  static const unsigned char bytes[] = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80, 0x00,
                                        0x00, 0xff, 0xff, 0xff, 0x00, 0x00, 0x00, 0x2c, 0x00, 0x00, 0x00, 0x00,
                                        0x01, 0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3b};
  return Bytes(bytes, bytes + sizeof bytes);
}

}  // namespace vmr_tests
