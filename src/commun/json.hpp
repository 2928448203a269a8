#pragma once
// Strict JSON reading for the launcher's records: a repeated key, text after
// the value or invalid UTF-8 makes the document unreadable. Objects keep their
// key order so that written records come out in the documented order.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace commun {

using Json = nlohmann::ordered_json;

// Parses a whole document; only white space may follow the value. Arrays and
// objects nested deeper than 64 levels are refused.
std::expected<Json, std::string> parse_json_strict(std::string_view text);

// Same, but a repeated key is reported rather than refused, for the records
// that still look at a document whose keys repeat.
struct ParsedJson {
  Json value;
  bool repeated_key = false;
};
std::expected<ParsedJson, std::string> parse_json_reporting_repeats(std::string_view text);

// Serialises compactly, or with two-space indentation; never a trailing newline.
std::string json_compact(const Json& value);
std::string json_indented(const Json& value);

// Field readers for objects. "Absent" and null are reported apart so that each
// record can apply its own rule; a value of another type is an error.
enum class FieldError { wrong_type };

std::expected<std::optional<std::string>, FieldError> string_or_null(const Json& object, std::string_view key);
std::expected<std::optional<std::string>, FieldError> optional_string(const Json& object, std::string_view key);
std::expected<std::optional<std::uint64_t>, FieldError> optional_u64(const Json& object, std::string_view key);
std::expected<std::optional<bool>, FieldError> optional_bool(const Json& object, std::string_view key);

// True when the value is a JSON integer that fits an unsigned 64-bit number
// (no fraction, no exponent form that produced a float, not negative).
bool is_u64(const Json& value);

}  // namespace commun
