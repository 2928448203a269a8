// stb_image is compiled here rather than taken from the system's library so
// that its allocations go through a counting allocator (STBI_MALLOC and the
// others). Only the formats the news take are built in.
#include "actus/decodage_borne.hpp"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace actus {

namespace {

// Allocations carry their size in front, so that a free or a realloc knows
// what it gives back.
struct alignas(std::max_align_t) Prefix {
  std::size_t size;
};

struct Budget {
  std::size_t limit = SIZE_MAX;
  std::size_t in_use = 0;
  std::size_t peak = 0;
};

// One decode at a time per thread; none outside a decode (no limit).
thread_local Budget* current_budget = nullptr;

bool take(std::size_t size) {
  Budget* budget = current_budget;
  if (budget == nullptr) return true;
  if (size > budget->limit - budget->in_use) return false;
  budget->in_use += size;
  if (budget->in_use > budget->peak) budget->peak = budget->in_use;
  return true;
}

void give_back(std::size_t size) {
  if (Budget* budget = current_budget) budget->in_use -= size < budget->in_use ? size : budget->in_use;
}

void* counted_malloc(std::size_t size) {
  if (size > SIZE_MAX - sizeof(Prefix) || !take(size)) return nullptr;
  auto* block = static_cast<Prefix*>(std::malloc(sizeof(Prefix) + size));
  if (block == nullptr) {
    give_back(size);
    return nullptr;
  }
  block->size = size;
  return block + 1;
}

void counted_free(void* pointer) {
  if (pointer == nullptr) return;
  Prefix* block = static_cast<Prefix*>(pointer) - 1;
  give_back(block->size);
  std::free(block);
}

void* counted_realloc(void* pointer, std::size_t size) {
  if (pointer == nullptr) return counted_malloc(size);
  Prefix* block = static_cast<Prefix*>(pointer) - 1;
  const std::size_t old_size = block->size;
  if (size > old_size) {
    // Counted as both buffers, as the system may briefly hold both.
    if (size > SIZE_MAX - sizeof(Prefix) || !take(size)) return nullptr;
    auto* grown = static_cast<Prefix*>(std::realloc(block, sizeof(Prefix) + size));
    if (grown == nullptr) {
      give_back(size);
      return nullptr;
    }
    give_back(old_size);
    grown->size = size;
    return grown + 1;
  }
  auto* shrunk = static_cast<Prefix*>(std::realloc(block, sizeof(Prefix) + size));
  if (shrunk == nullptr) return pointer;
  give_back(old_size - size);
  shrunk->size = size;
  return shrunk + 1;
}

}  // namespace

}  // namespace actus

#define STBI_MALLOC(size) ::actus::counted_malloc(size)
#define STBI_REALLOC(pointer, size) ::actus::counted_realloc(pointer, size)
#define STBI_FREE(pointer) ::actus::counted_free(pointer)
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_BMP
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

namespace actus {

namespace {

// stb_image 2.27 writes the code lengths of a Huffman table before counting
// them: a table that declares more than 256 codes writes past its arrays.
// Such a table is refused here, walking the markers as the decoder does
// (segments by their length, entropy-coded data up to the next marker).
bool jpeg_huffman_tables_fit(std::span<const unsigned char> b) {
  std::size_t i = 2;  // after SOI
  while (i + 1 < b.size()) {
    if (b[i] != 0xFF) {
      ++i;
      continue;
    }
    const unsigned char marker = b[i + 1];
    if (marker == 0xFF) {  // fill byte
      ++i;
      continue;
    }
    // Stuffed zero, restart markers and TEM carry no length.
    if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      i += 2;
      continue;
    }
    if (marker == 0xD9 || i + 3 >= b.size()) return true;  // EOI, or cut short
    const std::size_t length = (static_cast<std::size_t>(b[i + 2]) << 8) | b[i + 3];
    const std::size_t end = i + 2 + length;
    if (marker == 0xC4) {
      std::size_t p = i + 4;
      while (p < end && p < b.size()) {
        unsigned codes = 0;
        for (std::size_t n = 1; n <= 16; ++n) codes += p + n < b.size() ? b[p + n] : 0;
        if (codes > 256) return false;
        p += 17 + codes;
      }
    }
    i = end;
  }
  return true;
}

// stb_image copies a PNG's first data chunk into a buffer it has not made
// yet when that chunk is empty (a copy of nothing from a null pointer, which
// the language forbids). Empty data chunks carry nothing: they are left out
// of a copy of the file, made only when there is one.
std::optional<std::vector<unsigned char>> png_without_empty_data_chunks(std::span<const unsigned char> b) {
  static constexpr unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (b.size() < 8 || std::memcmp(b.data(), signature, 8) != 0) return std::nullopt;
  auto empty_data_at = [&](std::size_t at) {
    return at + 8 <= b.size() && b[at] == 0 && b[at + 1] == 0 && b[at + 2] == 0 && b[at + 3] == 0 &&
           std::memcmp(b.data() + at + 4, "IDAT", 4) == 0;
  };
  auto chunk_end = [&](std::size_t at) {
    const std::size_t length = (static_cast<std::size_t>(b[at]) << 24) | (static_cast<std::size_t>(b[at + 1]) << 16) |
                               (static_cast<std::size_t>(b[at + 2]) << 8) | b[at + 3];
    return at + 12 + length;
  };
  bool any = false;
  for (std::size_t at = 8; at + 8 <= b.size(); at = chunk_end(at)) any = any || empty_data_at(at);
  if (!any) return std::nullopt;
  std::vector<unsigned char> out(b.begin(), b.begin() + 8);
  std::size_t at = 8;
  for (; at + 8 <= b.size(); at = chunk_end(at)) {
    const std::size_t end = std::min(chunk_end(at), b.size());
    if (!empty_data_at(at)) out.insert(out.end(), b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(end));
  }
  if (at < b.size()) out.insert(out.end(), b.begin() + static_cast<std::ptrdiff_t>(at), b.end());
  return out;
}

// What stb_image must not be given, header reads included.
bool stb_can_read(std::span<const unsigned char> bytes) {
  if (bytes.size() > static_cast<std::size_t>(INT_MAX)) return false;
  const bool jpeg = bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xD8;
  return !jpeg || jpeg_huffman_tables_fit(bytes);
}

}  // namespace

std::optional<BoundedDecode> stb_decode_rgba_bounded(std::span<const unsigned char> bytes, std::size_t budget,
                                                     std::size_t* peak) {
  if (bytes.size() > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
  if (!stb_can_read(bytes)) {
    if (peak != nullptr) *peak = 0;
    return std::nullopt;
  }
  const auto cleaned = png_without_empty_data_chunks(bytes);
  if (cleaned) bytes = *cleaned;
  Budget counted{budget, 0, 0};
  Budget* const outer = current_budget;
  current_budget = &counted;
  int w = 0;
  int h = 0;
  int channels = 0;
  unsigned char* pixels = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &channels, 4);
  std::optional<BoundedDecode> out;
  if (pixels != nullptr) {
    out.emplace();
    out->width = w;
    out->height = h;
    out->rgba.assign(pixels, pixels + static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
    stbi_image_free(pixels);
  }
  current_budget = outer;
  if (peak != nullptr) *peak = counted.peak;
  return out;
}

bool stb_header(std::span<const unsigned char> bytes, int& width, int& height, int& channels) {
  if (!stb_can_read(bytes)) return false;
  return stbi_info_from_memory(bytes.data(), static_cast<int>(bytes.size()), &width, &height, &channels) != 0;
}

bool stb_is_16_bit(std::span<const unsigned char> bytes) {
  if (!stb_can_read(bytes)) return false;
  return stbi_is_16_bit_from_memory(bytes.data(), static_cast<int>(bytes.size())) != 0;
}

}  // namespace actus
