/*
 * Tests the news-picture pipeline. decode_news_picture turns encoded bytes into an RGBA buffer,
 * refusing unsupported, damaged or oversized input and shrinking wide pictures.
 * read_picture_header and within_picture_limits judge format, size and memory before any pixel is
 * decoded. shown_size gives the display size, and cover_crop gives the part of a picture that
 * fills a frame. The pictures are built by the fabrique_images helpers, so each case knows its
 * exact pixels.
 */
#include <gtest/gtest.h>

#include "actus/images.hpp"
#include "unit/actus/fabrique_images.hpp"

using namespace actus;
using namespace vmr_tests;

namespace {

const Colour gold{0xC8, 0x9B, 0x3C, 0xFF};

// Checks that the buffer holds exactly four bytes per pixel, then samples the first, a middle and
// the last pixel: colour within the tolerance allowed for lossy or resampled pictures, alpha
// always exact.
void expect_uniform(const DecodedPicture& p, Colour c, int tolerance) {
  ASSERT_EQ(p.rgba.size(), static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.height) * 4);
  // The middle index is rounded down to a pixel start: for 3x2 the buffer has 24 bytes and the
  // samples are at 0, 12 and 20.
  for (std::size_t i : {std::size_t{0}, p.rgba.size() / 2 / 4 * 4, p.rgba.size() - 4}) {
    EXPECT_NEAR(p.rgba[i], c.r, tolerance);
    EXPECT_NEAR(p.rgba[i + 1], c.g, tolerance);
    EXPECT_NEAR(p.rgba[i + 2], c.b, tolerance);
    EXPECT_EQ(p.rgba[i + 3], c.a);
  }
}

}  // namespace

TEST(DecodeNewsPicture, FormatsAndSizes) {
  // A missing size means the bytes must be refused. A given size is what the picture must measure
  // after shrinking, which caps the width at 1280 and scales the height, so 1920x10 becomes
  // 1280x7. The tolerance is nonzero only for lossy or resampled pictures.
  struct Case {
    const char* name;
    Bytes bytes;
    std::optional<std::pair<int, int>> size;
    int tolerance;
  } cases[] = {
      {"jpeg 2560x1440", encode_stb(Kind::jpeg, 2560, 1440, gold), std::pair{1280, 720}, 4},
      {"png 1200x3000", encode_stb(Kind::png, 1200, 3000, gold), std::pair{1200, 3000}, 0},
      {"png 5000x100", encode_stb(Kind::png, 5000, 100, gold), std::nullopt, 0},
      {"png 100x4097", encode_stb(Kind::png, 100, 4097, gold), std::nullopt, 0},
      {"png 1300x2", encode_stb(Kind::png, 1300, 2, gold), std::pair{1280, 2}, 1},
      {"bmp 3x2", encode_stb(Kind::bmp, 3, 2, gold), std::pair{3, 2}, 0},
      {"webp 1920x10", encode_webp(1920, 10, gold), std::pair{1280, 7}, 1},
      {"webp 7x5", encode_webp(7, 5, {1, 2, 3, 40}), std::pair{7, 5}, 0},
      {"gif", gif_file(), std::nullopt, 0},
      {"empty", {}, std::nullopt, 0},
      {"text", Bytes{'<', 'h', 't', 'm', 'l', '>'}, std::nullopt, 0},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto decoded = decode_news_picture(c.bytes);
    ASSERT_EQ(decoded.has_value(), c.size.has_value());
    if (!decoded) continue;
    EXPECT_EQ(decoded->width, c.size->first);
    EXPECT_EQ(decoded->height, c.size->second);
    // Only the translucent webp case differs from the reference colour, and its alpha of 40 must
    // come through decoding unchanged.
    Colour expected = std::string(c.name) == "webp 7x5" ? Colour{1, 2, 3, 40} : gold;
    expect_uniform(*decoded, expected, c.tolerance);
  }
}

TEST(DecodeNewsPicture, TruncatedPictureGivesNothing) {
  Bytes png = encode_stb(Kind::png, 64, 64, gold);
  png.resize(png.size() / 2);
  EXPECT_FALSE(decode_news_picture(png));
  Bytes webp = encode_webp(64, 64, gold);
  webp.resize(webp.size() - 10);
  EXPECT_FALSE(decode_news_picture(webp));
}

TEST(DecodeNewsPicture, LimitsReadFromTheHeader) {
  // Header-only files: their pixel data is not there at all, so only the
  // header check can have judged them.
  struct Case {
    Bytes bytes;
    int width, height;
    bool within;
  } cases[] = {
      {png_file(5000, 5000, 8, 6, {}), 5000, 5000, false},
      {png_file(4097, 10, 8, 6, {}), 4097, 10, false},
      {png_file(4096, 4096, 8, 6, {}), 4096, 4096, true},
      {png_file(4096, 4096, 16, 6, {}), 4096, 4096, false},  // 128 MiB while decoding
      {png_file(3000, 3000, 16, 6, {}), 3000, 3000, true},   // 72 MiB
  };
  for (const auto& c : cases) {
    auto header = read_picture_header(c.bytes);
    EXPECT_TRUE(header);
    if (!header) continue;
    EXPECT_EQ(header->format, PictureFormat::png);
    EXPECT_EQ(header->width, c.width);
    EXPECT_EQ(header->height, c.height);
    EXPECT_EQ(within_picture_limits(*header), c.within) << c.width << "x" << c.height;
    // Even the headers within the limits fail to decode, since these files carry no pixel data.
    EXPECT_FALSE(decode_news_picture(c.bytes));
  }
}

// Found by fuzzing: stb_image writes the code lengths of a Huffman table past
// its arrays when the table declares more than 256 codes.
TEST(DecodeNewsPicture, JpegHuffmanTableOfMoreThan256CodesIsRefused) {
  const Bytes good = encode_stb(Kind::jpeg, 8, 8, {10, 200, 30, 255});
  ASSERT_TRUE(decode_news_picture(good));
  for (unsigned codes : {257u, 300u, 16u * 255u}) {
    // The two zero bytes after the marker hold the segment length, which is filled in below once
    // the symbol count is known.
    Bytes table = {0xFF, 0xC4, 0, 0, 0x00};  // DC table 0
    unsigned left = codes;
    for (int length = 1; length <= 16; ++length) {
      // The declared codes are spread over the sixteen per-length counts at up to 255 each: 257
      // gives 255 then 2 then zeros, and 16x255 fills every count.
      const unsigned here = left > 255 ? 255 : left;
      table.push_back(static_cast<unsigned char>(here));
      left -= here;
    }
    table.insert(table.end(), codes, 0x01);
    // The length counts its own two bytes but not the marker: for 257 codes the table is
    // 5+16+257=278 bytes, so the length is 276.
    const std::size_t segment = table.size() - 2;
    table[2] = static_cast<unsigned char>(segment >> 8);
    table[3] = static_cast<unsigned char>(segment & 0xFF);
    // The hostile table sits right after the start marker, ahead of the valid file's own segments,
    // so it is read first.
    Bytes hostile(good.begin(), good.begin() + 2);  // SOI
    hostile.insert(hostile.end(), table.begin(), table.end());
    hostile.insert(hostile.end(), good.begin() + 2, good.end());
    EXPECT_FALSE(read_picture_header(hostile)) << codes;
    EXPECT_FALSE(decode_news_picture(hostile)) << codes;
  }
}

// Found by fuzzing: stb_image copied an empty first data chunk from a null
// pointer. An empty data chunk is legal and changes nothing.
TEST(DecodeNewsPicture, PngWithEmptyDataChunksDecodesAsWithout) {
  const Bytes rows = {0, 255, 0, 0, 255, 0, 0, 255, 255, 0, 0, 0, 0, 255, 255, 255, 255, 255, 255, 255};
  const Bytes plain = png_file(2, 2, 8, 6, rows);
  Bytes empty_chunk;
  vmr_tests::detail::chunk(empty_chunk, "IDAT", {});
  // Before the real data chunk (after the 8-byte signature and the 25-byte
  // header chunk), and once more after it.
  Bytes padded(plain.begin(), plain.begin() + 33);
  padded.insert(padded.end(), empty_chunk.begin(), empty_chunk.end());
  // The last 12 bytes of the plain file are its closing chunk, which carries no data, so the
  // second empty data chunk goes just before it.
  padded.insert(padded.end(), plain.begin() + 33, plain.end() - 12);
  padded.insert(padded.end(), empty_chunk.begin(), empty_chunk.end());
  padded.insert(padded.end(), plain.end() - 12, plain.end());
  auto expected = decode_news_picture(plain);
  ASSERT_TRUE(expected);
  EXPECT_EQ(decode_news_picture(padded), expected);
}

// Each row of pixel data starts with a filter byte of 0. The expected results copy grey into all
// three channels, look palette indices up, keep the high byte of 16-bit samples (0x1234 gives
// 0x12), and give every pixel alpha 255.
TEST(DecodeNewsPicture, ConvertsToRgba) {
  // Grey 2x1, 8-bit: values 0 and 200.
  Bytes grey = png_file(2, 1, 8, 0, {0, 0, 200});
  // Palette 2x1: red then blue.
  Bytes palette = png_file(2, 1, 8, 3, {0, 0, 1}, {255, 0, 0, 0, 0, 255});
  // RGB 1x1 at 16 bits: 0x1234 0x8000 0xFFFF.
  Bytes deep = png_file(1, 1, 16, 2, {0, 0x12, 0x34, 0x80, 0x00, 0xFF, 0xFF});
  struct Case {
    const char* name;
    Bytes bytes;
    std::vector<unsigned char> rgba;
  } cases[] = {
      {"grey", grey, {0, 0, 0, 255, 200, 200, 200, 255}},
      {"palette", palette, {255, 0, 0, 255, 0, 0, 255, 255}},
      {"16-bit", deep, {0x12, 0x80, 0xFF, 255}},
  };
  for (const auto& c : cases) {
    auto decoded = decode_news_picture(c.bytes);
    EXPECT_TRUE(decoded) << c.name;
    if (!decoded) continue;
    EXPECT_EQ(decoded->rgba, c.rgba) << c.name;
  }
}

// Widths above 1280 come down to 1280, with the height scaled in proportion and rounded to the
// nearest whole: 2560x3 gives 1.5, shown as 2, and 1300x1301 gives 1280.98, shown as 1281. 3000x1
// still keeps a height of 1, and 1280x4096 is left as it is.
TEST(ShownSize, Table) {
  struct Case {
    int w, h, sw, sh;
  } cases[] = {
      {2560, 1440, 1280, 720}, {1280, 4096, 1280, 4096}, {1281, 1, 1280, 1},  {3000, 1, 1280, 1},
      {2560, 3, 1280, 2},      {1300, 1301, 1280, 1281}, {4096, 4096, 1280, 1280},
  };
  for (const auto& c : cases) {
    auto s = shown_size(c.w, c.h);
    EXPECT_EQ(s.width, c.sw) << c.w << "x" << c.h;
    EXPECT_EQ(s.height, c.sh) << c.w << "x" << c.h;
  }
}

// The crop is given in fractions of the picture: the frame's aspect decides how much stays, and
// the anchor decides where. 1600x900 into a square keeps 900/1600=0.5625 of the width, and centred
// that gives x0=(1-0.5625)/2=0.21875. Matching aspects, a zero size or a negative size give the
// whole picture.
TEST(CoverCrop, Table) {
  struct Case {
    float pw, ph, fw, fh, ax, ay;
    CropRect expected;
  } cases[] = {
      {1600, 900, 300, 300, 0.5f, 0.5f, {0.21875f, 0, 0.78125f, 1}},
      {1600, 900, 300, 300, 0, 0, {0, 0, 0.5625f, 1}},
      {1600, 900, 300, 300, 1, 1, {0.4375f, 0, 1, 1}},
      {900, 1600, 300, 300, 0.5f, 0, {0, 0, 1, 0.5625f}},
      {900, 1600, 300, 300, 0.5f, 1, {0, 0.4375f, 1, 1}},
      {800, 400, 200, 100, 0.5f, 0.5f, {0, 0, 1, 1}},
      {0, 900, 300, 300, 0.5f, 0.5f, {0, 0, 1, 1}},
      {1600, 900, 300, -1, 0.5f, 0.5f, {0, 0, 1, 1}},
  };
  for (const auto& c : cases) {
    CropRect r = cover_crop(c.pw, c.ph, c.fw, c.fh, c.ax, c.ay);
    EXPECT_NEAR(r.x0, c.expected.x0, 1e-6);
    EXPECT_NEAR(r.y0, c.expected.y0, 1e-6);
    EXPECT_NEAR(r.x1, c.expected.x1, 1e-6);
    EXPECT_NEAR(r.y1, c.expected.y1, 1e-6);
  }
}
