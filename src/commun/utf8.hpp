#pragma once
// UTF-8 helpers shared by every module: validation, code points, Unicode white
// space (the Unicode White_Space property).
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace commun {

bool is_valid_utf8(std::string_view text);

// Code points of a valid UTF-8 text; nullopt when the text is not valid.
std::optional<std::u32string> decode_utf8(std::string_view text);
std::string encode_utf8(char32_t code_point);
std::string encode_utf8(std::u32string_view text);

bool is_unicode_whitespace(char32_t c);

// Trims Unicode white space from both ends (the text must be valid UTF-8;
// an invalid text is only trimmed of ASCII white space).
std::string trim(std::string_view text);
std::string trim_start(std::string_view text);
std::string trim_end(std::string_view text);

// Number of Unicode characters (code points) of a valid text.
std::size_t count_characters(std::string_view text);
// Number of UTF-16 code units the text takes.
std::size_t utf16_length(std::string_view text);

std::string ascii_lower(std::string_view text);

// The one-character upper case of the cased alphabets (Latin, Greek,
// Cyrillic, Armenian, Georgian, Deseret, full-width Latin); other characters
// stand for themselves.
char32_t simple_upper_case(char32_t c);
// The full upper case of one character, one or more characters (ß gives SS):
// the special casing's unconditional entries, then the simple upper case.
std::u32string full_upper_case(char32_t c);
// A file name as a case-blind file system compares it: every letter, not only
// ASCII, to its simple upper case (É and é are one name on Windows).
std::string fold_name_case(std::string_view text);
bool is_ascii_digit(char c);
bool is_ascii_alpha(char c);
bool starts_with_ascii_ci(std::string_view text, std::string_view prefix);

}  // namespace commun
