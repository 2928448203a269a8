/*
 * Implements UTF-8 validation, decoding and encoding, Unicode white-space trimming, length counts
 * and upper-casing. decode_one is the single decoder: is_valid_utf8 and decode_utf8 walk the text
 * with it, and the trimming and case-folding functions decode first, then fall back to ASCII-only
 * handling when the text is invalid. full_upper_case consults the multi-character table, then the
 * iota-subscript block, then simple_upper_case.
 */
#include "commun/utf8.hpp"

namespace commun {

namespace {
// Decodes one code point at `i`; returns 0 length on an invalid sequence.
std::size_t decode_one(std::string_view s, std::size_t i, char32_t& out) {
  // The caller keeps i below s.size(). The lead byte gives the length and the payload bits: 0xC3
  // 0xA9 gives len 2 and cp 3, then (3<<6)|0x29 = 0xE9.
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char b0 = byte(i);
  if (b0 < 0x80) {
    out = b0;
    return 1;
  }
  std::size_t len;
  char32_t cp;
  char32_t min;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  // A sequence cut short by the end of the text is invalid, so nothing is read past the end.
  if (i + len > s.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    unsigned char b = byte(i + k);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  // min rejects overlong forms (0xC0 0x80 decodes to 0, below 0x80), and the other tests reject
  // values beyond Unicode and UTF-16 surrogates.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  out = cp;
  return len;
}
}  // namespace

bool is_valid_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp;
    std::size_t n = decode_one(text, i, cp);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::optional<std::u32string> decode_utf8(std::string_view text) {
  std::u32string out;
  // Each code point takes at least one byte, so text.size() bounds the result.
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp;
    std::size_t n = decode_one(text, i, cp);
    // One bad sequence rejects the whole text, and nothing partial is returned.
    if (n == 0) return std::nullopt;
    out.push_back(cp);
    i += n;
  }
  return out;
}

// The byte count follows the value's range. 0xE9 gives 0xC0|(0xE9>>6) = 0xC3, then
// 0x80|(0xE9&0x3F) = 0xA9, which is decode_one's example in reverse.
std::string encode_utf8(char32_t cp) {
  std::string out;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

std::string encode_utf8(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t c : text) out += encode_utf8(c);
  return out;
}

// Matches the listed White_Space code points, plus the range 0x2000 to 0x200A in the default
// branch.
bool is_unicode_whitespace(char32_t c) {
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
    case 0x85: case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

namespace {
bool ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
}  // namespace

// An invalid text loses only its leading ASCII white space, byte by byte. A valid one is decoded,
// trimmed by code point and re-encoded, so a leading 0xA0 goes too.
std::string trim_start(std::string_view text) {
  auto cps = decode_utf8(text);
  if (!cps) {
    std::size_t i = 0;
    while (i < text.size() && ascii_space(text[i])) ++i;
    return std::string(text.substr(i));
  }
  std::size_t i = 0;
  while (i < cps->size() && is_unicode_whitespace((*cps)[i])) ++i;
  return encode_utf8(std::u32string_view(*cps).substr(i));
}

std::string trim_end(std::string_view text) {
  auto cps = decode_utf8(text);
  if (!cps) {
    std::size_t n = text.size();
    while (n > 0 && ascii_space(text[n - 1])) --n;
    return std::string(text.substr(0, n));
  }
  std::size_t n = cps->size();
  while (n > 0 && is_unicode_whitespace((*cps)[n - 1])) --n;
  return encode_utf8(std::u32string_view(*cps).substr(0, n));
}

// Each half decodes on its own, so a valid text is decoded twice.
std::string trim(std::string_view text) { return trim_end(trim_start(text)); }

// Counts every byte that is not a continuation byte (10xxxxxx): "é" is two bytes with one lead, so
// it counts as one character.
std::size_t count_characters(std::string_view text) {
  std::size_t n = 0;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

// A 4-byte lead (11110xxx) counts twice, for the surrogate pair it becomes in UTF-16, so "a"
// followed by one such character gives 3.
std::size_t utf16_length(std::string_view text) {
  std::size_t n = 0;
  for (unsigned char c : text) {
    if ((c & 0xC0) != 0x80) ++n;
    if ((c & 0xF8) == 0xF0) ++n;  // outside the BMP: a surrogate pair
  }
  return n;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Compares only the first prefix.size() bytes, after lowering ASCII letters on both sides; a text
// shorter than the prefix never matches.
bool starts_with_ascii_ci(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  return ascii_lower(text.substr(0, prefix.size())) == ascii_lower(prefix);
}

// Blocks where capital and small letters alternate: the small one follows.
namespace {
// Odd offsets from first are the small letters: 0x101 lies 1 past 0x100 and maps to 0x100 through
// c - 1, while 0x100 itself stays. c >= first is tested first, so the unsigned subtraction never
// wraps.
bool in_pairs(char32_t c, char32_t first, char32_t last) { return c >= first && c <= last && (c - first) % 2 == 1; }
}  // namespace

// The one-character upper case of the cased alphabets (Latin, Greek,
// Cyrillic, Armenian, Georgian, Deseret, full-width Latin); other characters
// stand for themselves.
char32_t simple_upper_case(char32_t c) {
  if (c >= U'a' && c <= U'z') return c - 32;
  if (c == 0xB5) return 0x39C;
  // Latin-1 small letters sit 32 above their capitals; 0xF7 is excluded because it is not a
  // letter.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 32;
  if (c == 0xFF) return 0x178;
  if (c == 0x131) return U'I';
  if (c == 0x17F) return U'S';
  if (in_pairs(c, 0x100, 0x137) || in_pairs(c, 0x14A, 0x177)) return c - 1;
  if (in_pairs(c, 0x139, 0x148) || in_pairs(c, 0x179, 0x17E)) return c - 1;
  if (c == 0x180) return 0x243;
  if (c == 0x1C5 || c == 0x1C6) return 0x1C4;
  if (c == 0x1C8 || c == 0x1C9) return 0x1C7;
  if (c == 0x1CB || c == 0x1CC) return 0x1CA;
  if (c == 0x1F2 || c == 0x1F3) return 0x1F1;
  if (c == 0x1DD) return 0x18E;
  if (in_pairs(c, 0x1CD, 0x1DC)) return c - 1;
  if (in_pairs(c, 0x1DE, 0x1EF) || in_pairs(c, 0x1F4, 0x1F5) || in_pairs(c, 0x1F8, 0x21F) ||
      in_pairs(c, 0x222, 0x233)) {
    return c - 1;
  }
  // Greek.
  if (c == 0x3AC) return 0x386;
  if (c >= 0x3AD && c <= 0x3AF) return c - 37;
  // Must come before the 0x3B1 to 0x3CB range, which would otherwise map 0x3C2 to 0x3A2 by
  // subtracting 32.
  if (c == 0x3C2) return 0x3A3;
  if (c >= 0x3B1 && c <= 0x3CB) return c - 32;
  if (c == 0x3CC) return 0x38C;
  if (c == 0x3CD || c == 0x3CE) return c - 63;
  if (in_pairs(c, 0x3D8, 0x3EF)) return c - 1;
  // Cyrillic.
  if (c >= 0x430 && c <= 0x44F) return c - 32;
  if (c >= 0x450 && c <= 0x45F) return c - 80;
  if (in_pairs(c, 0x460, 0x481) || in_pairs(c, 0x48A, 0x4BF) || in_pairs(c, 0x4D0, 0x52F)) return c - 1;
  if (c == 0x4CF) return 0x4C0;
  // Applies the in_pairs odd-offset rule by hand; 0x4CF breaks the pattern and is handled just
  // above.
  if (c >= 0x4C1 && c <= 0x4CE && (c - 0x4C1) % 2 == 1) return c - 1;
  // Armenian, Georgian.
  if (c >= 0x561 && c <= 0x586) return c - 48;
  if ((c >= 0x10D0 && c <= 0x10FA) || (c >= 0x10FD && c <= 0x10FF)) return c + 0xBC0;
  // Latin Extended Additional, Greek Extended (the plain pairs).
  if (c == 0x1E9B) return 0x1E60;
  if (in_pairs(c, 0x1E00, 0x1E95) || in_pairs(c, 0x1EA0, 0x1EFF)) return c - 1;
  if ((c >= 0x1F00 && c <= 0x1F07) || (c >= 0x1F10 && c <= 0x1F15) || (c >= 0x1F20 && c <= 0x1F27) ||
      (c >= 0x1F30 && c <= 0x1F37) || (c >= 0x1F40 && c <= 0x1F45) || (c >= 0x1F60 && c <= 0x1F67)) {
    return c + 8;
  }
  if (c == 0x1F51 || c == 0x1F53 || c == 0x1F55 || c == 0x1F57) return c + 8;
  if (c == 0x1F70 || c == 0x1F71) return c + 74;
  if (c >= 0x1F72 && c <= 0x1F75) return c + 86;
  if (c == 0x1F76 || c == 0x1F77) return c + 100;
  if (c == 0x1F78 || c == 0x1F79) return c + 128;
  if (c == 0x1F7A || c == 0x1F7B) return c + 112;
  if (c == 0x1F7C || c == 0x1F7D) return c + 126;
  if (c == 0x1FB0 || c == 0x1FB1 || c == 0x1FD0 || c == 0x1FD1 || c == 0x1FE0 || c == 0x1FE1) return c + 8;
  if (c == 0x1FE5) return 0x1FEC;
  // Full-width Latin, Deseret.
  if (c >= 0xFF41 && c <= 0xFF5A) return c - 32;
  if (c >= 0x10428 && c <= 0x1044F) return c - 40;
  return c;
}


// An invalid text falls back to ascii_lower, so only its ASCII letters are folded, and they become
// small rather than capital letters.
std::string fold_name_case(std::string_view text) {
  auto characters = decode_utf8(text);
  if (!characters) return ascii_lower(text);
  for (char32_t& c : *characters) c = simple_upper_case(c);
  return encode_utf8(*characters);
}

namespace {

struct Special {
  char32_t from;
  std::u32string_view to;
};

// Characters whose upper case is several characters (the unconditional
// entries of Unicode's special casing).
constexpr Special special_upper[] = {
    {0x00DF, U"SS"},
    {0x0149, U"\u02BCN"},
    {0x01F0, U"J\u030C"},
    {0x0390, U"\u0399\u0308\u0301"},
    {0x03B0, U"\u03A5\u0308\u0301"},
    {0x0587, U"\u0535\u0552"},
    {0x1E96, U"H\u0331"},
    {0x1E97, U"T\u0308"},
    {0x1E98, U"W\u030A"},
    {0x1E99, U"Y\u030A"},
    {0x1E9A, U"A\u02BE"},
    {0x1F50, U"\u03A5\u0313"},
    {0x1F52, U"\u03A5\u0313\u0300"},
    {0x1F54, U"\u03A5\u0313\u0301"},
    {0x1F56, U"\u03A5\u0313\u0342"},
    {0x1FB2, U"\u1FBA\u0399"},
    {0x1FB3, U"\u0391\u0399"},
    {0x1FB4, U"\u0386\u0399"},
    {0x1FB6, U"\u0391\u0342"},
    {0x1FB7, U"\u0391\u0342\u0399"},
    {0x1FBC, U"\u0391\u0399"},
    {0x1FC2, U"\u1FCA\u0399"},
    {0x1FC3, U"\u0397\u0399"},
    {0x1FC4, U"\u0389\u0399"},
    {0x1FC6, U"\u0397\u0342"},
    {0x1FC7, U"\u0397\u0342\u0399"},
    {0x1FCC, U"\u0397\u0399"},
    {0x1FD2, U"\u0399\u0308\u0300"},
    {0x1FD3, U"\u0399\u0308\u0301"},
    {0x1FD6, U"\u0399\u0342"},
    {0x1FD7, U"\u0399\u0308\u0342"},
    {0x1FE2, U"\u03A5\u0308\u0300"},
    {0x1FE3, U"\u03A5\u0308\u0301"},
    {0x1FE4, U"\u03A1\u0313"},
    {0x1FE6, U"\u03A5\u0342"},
    {0x1FE7, U"\u03A5\u0308\u0342"},
    {0x1FF2, U"\u1FFA\u0399"},
    {0x1FF3, U"\u03A9\u0399"},
    {0x1FF4, U"\u038F\u0399"},
    {0x1FF6, U"\u03A9\u0342"},
    {0x1FF7, U"\u03A9\u0342\u0399"},
    {0x1FFC, U"\u03A9\u0399"},
    {0xFB00, U"FF"},
    {0xFB01, U"FI"},
    {0xFB02, U"FL"},
    {0xFB03, U"FFI"},
    {0xFB04, U"FFL"},
    {0xFB05, U"ST"},
    {0xFB06, U"ST"},
    {0xFB13, U"\u0544\u0546"},
    {0xFB14, U"\u0544\u0535"},
    {0xFB15, U"\u0544\u053B"},
    {0xFB16, U"\u054E\u0546"},
    {0xFB17, U"\u0544\u053D"},
};

}  // namespace

// The table is searched first, so its entries take precedence over the iota-subscript range and
// simple_upper_case.
std::u32string full_upper_case(char32_t c) {
  for (const auto& special : special_upper) {
    if (special.from == c) return std::u32string(special.to);
  }
  // The iota-subscript letters: the capital with its iota as a letter.
  if (c >= 0x1F80 && c <= 0x1FAF) {
    // Each group of 16 code points picks its capital base through base < 16 or base < 32, and base
    // % 8 picks the letter. For 0x1F91, base is 17 and the capital is 0x1F28 + 1 = 0x1F29,
    // followed by 0x399.
    const char32_t base = c - 0x1F80;
    const char32_t capital = (base < 16 ? 0x1F08 : base < 32 ? 0x1F28 : 0x1F68) + (base % 8);
    return std::u32string{capital, 0x399};
  }
  return std::u32string(1, simple_upper_case(c));
}


}  // namespace commun
