/*
 * Parses JSON text with nlohmann's ordered_json after a cheap pre-scan that refuses deep nesting,
 * and reads typed fields out of parsed objects. parse_json_reporting_repeats does the work:
 * nested_too_deep scans the raw text first, then the parser's callback tracks keys per open
 * object, and parse_json_strict turns a repeated key into an error. The field readers share find,
 * and differ only in how they treat null and other types.
 */
#include "commun/json.hpp"

#include <set>
#include <vector>

namespace commun {

namespace {

// Deeper than any record we read: a document nested past it is refused before
// the reader builds anything (a few MB of brackets would cost gigabytes).
constexpr int nesting_limit = 64;

// Counts brackets outside strings only, and tracks backslash escapes so that \" does not end a
// string. In ["[[",{}] the depth peaks at 2, and an unclosed 65th open bracket returns true.
bool nested_too_deep(std::string_view text) {
  int depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (const char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > nesting_limit) return true;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}

}  // namespace

std::expected<ParsedJson, std::string> parse_json_reporting_repeats(std::string_view text) {
  if (nested_too_deep(text)) return std::unexpected(std::string("JSON trop imbriqué"));
  // Keys seen per open object, to refuse a key given twice.
  std::vector<std::set<std::string>> open_objects;
  bool repeated = false;
  // Called for each parse event. object_start pushes a fresh key set and object_end pops it, so
  // sibling objects may reuse a key, while a second insert into the innermost set flags the
  // document. Returning true keeps every value.
  auto watch = [&](int /*depth*/, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start:
        open_objects.emplace_back();
        break;
      case Json::parse_event_t::object_end:
        if (!open_objects.empty()) open_objects.pop_back();
        break;
      case Json::parse_event_t::key:
        if (!open_objects.empty() && parsed.is_string() &&
            !open_objects.back().insert(parsed.get<std::string>()).second) {
          repeated = true;
        }
        break;
      default:
        break;
    }
    return true;
  };
  // With exceptions off, a syntax error gives a discarded value instead of a throw.
  Json value = Json::parse(text.begin(), text.end(), watch, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::unexpected(std::string("JSON invalide"));
  return ParsedJson{std::move(value), repeated};
}

std::expected<Json, std::string> parse_json_strict(std::string_view text) {
  auto parsed = parse_json_reporting_repeats(text);
  if (!parsed) return std::unexpected(parsed.error());
  if (parsed->repeated_key) return std::unexpected(std::string("clé répétée"));
  return std::move(parsed->value);
}

std::string json_compact(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::strict);
}

std::string json_indented(const Json& value) {
  return value.dump(2, ' ', false, Json::error_handler_t::strict);
}

bool is_u64(const Json& value) { return value.is_number_unsigned(); }

namespace {
const Json* find(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(std::string(key));
  return it == object.end() ? nullptr : &*it;
}
}  // namespace

// Null and absence both give an empty optional here, while optional_string reports null as
// wrong_type.
std::expected<std::optional<std::string>, FieldError> string_or_null(const Json& object, std::string_view key) {
  const Json* v = find(object, key);
  if (v == nullptr || v->is_null()) return std::optional<std::string>{};
  if (!v->is_string()) return std::unexpected(FieldError::wrong_type);
  return std::optional<std::string>{v->get<std::string>()};
}

std::expected<std::optional<std::string>, FieldError> optional_string(const Json& object, std::string_view key) {
  const Json* v = find(object, key);
  if (v == nullptr) return std::optional<std::string>{};
  if (!v->is_string()) return std::unexpected(FieldError::wrong_type);
  return std::optional<std::string>{v->get<std::string>()};
}

std::expected<std::optional<std::uint64_t>, FieldError> optional_u64(const Json& object, std::string_view key) {
  const Json* v = find(object, key);
  if (v == nullptr) return std::optional<std::uint64_t>{};
  if (!is_u64(*v)) return std::unexpected(FieldError::wrong_type);
  return std::optional<std::uint64_t>{v->get<std::uint64_t>()};
}

std::expected<std::optional<bool>, FieldError> optional_bool(const Json& object, std::string_view key) {
  const Json* v = find(object, key);
  std::expected<std::optional<bool>, FieldError> out{std::in_place, std::nullopt};
  if (v == nullptr) return out;
  if (!v->is_boolean()) return std::unexpected(FieldError::wrong_type);
  out->emplace(v->get<bool>());
  return out;
}

}  // namespace commun
