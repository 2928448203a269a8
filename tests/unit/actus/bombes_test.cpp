// Decompression bombs: pictures that declare 1000 x 1000 and carry far more.
// Each is decoded in a child process whose peak resident memory is read
// before and after, so that the figure is the decoder's alone.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "actus/images.hpp"
#include "unit/actus/fabrique_images.hpp"

using vmr_tests::Bytes;

namespace {

constexpr std::uint32_t side = 1000;

// A zlib stream of `pieces` x 16 MiB of zeros: one full-flushed piece of
// deflate, repeated (each piece restarts the compressor, so any copy of it
// follows any other).
Bytes zeros_stream(int pieces) {
  const std::size_t piece = 16u << 20;
  Bytes zeros(piece, 0);
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
  Bytes block(deflateBound(&z, piece) + 64);
  z.next_in = zeros.data();
  z.avail_in = static_cast<uInt>(piece);
  z.next_out = block.data();
  z.avail_out = static_cast<uInt>(block.size());
  deflate(&z, Z_FULL_FLUSH);
  block.resize(block.size() - z.avail_out);
  deflateEnd(&z);

  Bytes out = {0x78, 0xDA};
  uLong adler = adler32(0, nullptr, 0);
  const uLong piece_adler = adler32(adler32(0, nullptr, 0), zeros.data(), static_cast<uInt>(piece));
  for (int i = 0; i < pieces; ++i) {
    out.insert(out.end(), block.begin(), block.end());
    adler = adler32_combine(adler, piece_adler, static_cast<z_off_t>(piece));
  }
  out.insert(out.end(), {0x03, 0x00});  // last block: fixed codes, end of block at once
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<unsigned char>(adler >> s));
  return out;
}

// 1000 x 1000 RGBA whose pixel data inflates to 1 GiB (a file of about 1 MiB).
Bytes png_bomb() {
  Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  Bytes ihdr;
  vmr_tests::detail::put32(ihdr, side);
  vmr_tests::detail::put32(ihdr, side);
  ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
  vmr_tests::detail::chunk(out, "IHDR", ihdr);
  vmr_tests::detail::chunk(out, "IDAT", zeros_stream(64));
  vmr_tests::detail::chunk(out, "IEND", {});
  return out;
}

// A real 1000 x 1000 JPEG carrying 3 MiB of application segments.
Bytes jpeg_bomb() {
  Bytes picture = vmr_tests::encode_stb(vmr_tests::Kind::jpeg, side, side, {200, 30, 30, 255});
  Bytes out(picture.begin(), picture.begin() + 2);  // SOI
  for (int i = 0; i < 48; ++i) {
    out.insert(out.end(), {0xFF, 0xEF, 0xFF, 0xFF});  // APP15 of 65535 bytes (length included)
    out.insert(out.end(), 65533, 0x5A);
  }
  out.insert(out.end(), picture.begin() + 2, picture.end());
  return out;
}

// A lossless picture whose bit stream says 16383 x 16383 (of one colour, so
// next to no bits), inside a VP8X header that says 1000 x 1000.
Bytes webp_bomb() {
  Bytes small = vmr_tests::encode_webp(1, 1, {10, 20, 30, 255});
  // RIFF header (12), "VP8L" + size (8), signature 0x2F, then 14 + 14 bits.
  Bytes vp8l(small.begin() + 20, small.end());
  const std::uint32_t dims = (16383u - 1) | ((16383u - 1) << 14);
  std::uint32_t word = static_cast<std::uint32_t>(vp8l[1]) | (static_cast<std::uint32_t>(vp8l[2]) << 8) |
                       (static_cast<std::uint32_t>(vp8l[3]) << 16) | (static_cast<std::uint32_t>(vp8l[4]) << 24);
  word = (word & 0xF0000000u) | dims;
  for (int i = 0; i < 4; ++i) vp8l[1 + i] = static_cast<unsigned char>(word >> (8 * i));
  auto le32 = [](Bytes& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
  };
  Bytes vp8x = {'V', 'P', '8', 'X'};
  le32(vp8x, 10);
  vp8x.insert(vp8x.end(), {0x10, 0, 0, 0});  // alpha
  for (std::uint32_t v : {side - 1, side - 1}) vp8x.insert(vp8x.end(), {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v >> 16)});
  Bytes body = {'W', 'E', 'B', 'P'};
  body.insert(body.end(), vp8x.begin(), vp8x.end());
  body.insert(body.end(), {'V', 'P', '8', 'L'});
  le32(body, static_cast<std::uint32_t>(vp8l.size()));
  body.insert(body.end(), vp8l.begin(), vp8l.end());
  if (vp8l.size() % 2 != 0) body.push_back(0);
  Bytes out = {'R', 'I', 'F', 'F'};
  le32(out, static_cast<std::uint32_t>(body.size()));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

struct ChildDecode {
  bool decoded = false;
  long peak_growth_kib = 0;
};

ChildDecode decode_in_child(const Bytes& bytes) {
  int pipe_fds[2];
  EXPECT_EQ(::pipe(pipe_fds), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipe_fds[0]);
    rusage before{}, after{};
    ::getrusage(RUSAGE_SELF, &before);
    ChildDecode result;
    result.decoded = actus::decode_news_picture(bytes).has_value();
    ::getrusage(RUSAGE_SELF, &after);
    result.peak_growth_kib = after.ru_maxrss - before.ru_maxrss;
    (void)!::write(pipe_fds[1], &result, sizeof result);
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  ChildDecode result;
  const bool read_all = ::read(pipe_fds[0], &result, sizeof result) == static_cast<ssize_t>(sizeof result);
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(read_all && WIFEXITED(status)) << "le décodage a fait tomber le processus";
  return result;
}

}  // namespace

TEST(PictureBombs, DeclaredSizeBoundsTheDecodersMemory) {
  struct Case {
    const char* name;
    Bytes bytes;
    bool header_read;  // libwebp already refuses a canvas that its bit stream contradicts
    bool decodes;
  } cases[] = {
      {"png", png_bomb(), true, false},
      {"jpeg", jpeg_bomb(), true, true},
      {"webp", webp_bomb(), false, false},
  };
  for (const auto& c : cases) {
    auto header = actus::read_picture_header(c.bytes);
    ASSERT_EQ(header.has_value(), c.header_read) << c.name;
    if (header) {
      EXPECT_EQ(header->width, static_cast<int>(side)) << c.name;
      EXPECT_TRUE(actus::within_picture_limits(*header)) << c.name;
    }
    const ChildDecode child = decode_in_child(c.bytes);
    std::printf("%s : %zu octets, pic de mémoire du décodage %ld Kio\n", c.name, c.bytes.size(),
                child.peak_growth_kib);
    EXPECT_EQ(child.decoded, c.decodes) << c.name;
    // The declared size needs 4 MB of pixels; the decoder may hold a few
    // such buffers, never the bomb's gigabyte.
    EXPECT_LT(child.peak_growth_kib, 64 * 1024) << c.name << " : " << c.bytes.size() << " octets";
  }
}
