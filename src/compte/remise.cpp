/*
 * Builds and reads the session handoff file. Names are checked by their shape alone, and the
 * record is compact JSON with three keys. A file on disk is opened in four steps: its size is
 * bounded, it is read whole, it is unprotected with the fixed entropy, and the result is parsed
 * strictly.
 */
#include "compte/remise.hpp"

#include <fstream>
#include <iterator>
#include <limits>

#include "commun/json.hpp"
#include "plateforme/plateforme.hpp"

namespace compte {

namespace {
// A handoff blob holds one token: anything near this size is not one.
constexpr std::uintmax_t handoff_file_limit = 1024 * 1024;
}  // namespace

fs::path handoff_folder(const fs::path& data_folder) { return data_folder / "remise"; }

bool is_handoff_file_name(std::string_view name) {
  constexpr std::string_view suffix = ".remise";
  // Length and suffix are tested first: 32 digits plus the 7-byte suffix make 39 bytes. The loop
  // then admits only 0-9 and a-f, so one upper-case hex digit fails.
  if (name.size() != 32 + suffix.size() || !name.ends_with(suffix)) return false;
  for (char c : name.substr(0, 32)) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

std::string handoff_record_text(const HandoffRecord& record) {
  commun::Json json = commun::Json::object();
  json["version"] = record.version;
  json["jeton"] = record.jeton;
  json["expiration"] = record.expiration;
  // The record is dumped with no indentation, and invalid UTF-8 in the token is replaced instead
  // of making the dump throw.
  return json.dump(-1, ' ', false, commun::Json::error_handler_t::replace);
}

std::expected<HandoffRecord, std::string> read_handoff_record(std::string_view text) {
  auto doc = commun::parse_json_strict(text);
  if (!doc) return std::unexpected(doc.error());
  if (!doc->is_object()) return std::unexpected(std::string("objet JSON attendu"));
  const auto version = doc->find("version");
  const auto jeton = doc->find("jeton");
  const auto expiration = doc->find("expiration");
  // Each key must be present with its JSON type, so a negative or fractional version, or a numeric
  // token, is refused.
  if (version == doc->end() || !version->is_number_unsigned()) return std::unexpected(std::string("version invalide"));
  if (jeton == doc->end() || !jeton->is_string()) return std::unexpected(std::string("jeton invalide"));
  if (expiration == doc->end() || !expiration->is_number_integer()) {
    return std::unexpected(std::string("expiration invalide"));
  }
  HandoffRecord record;
  record.version = version->get<std::uint64_t>();
  record.jeton = jeton->get<std::string>();
  // Non-negative integers arrive as unsigned. A value above the int64 maximum, such as 2^63, is
  // refused instead of wrapping to a negative expiry, and negative values are read as signed
  // directly.
  if (expiration->is_number_unsigned()) {
    auto value = expiration->get<std::uint64_t>();
    if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return std::unexpected(std::string("expiration invalide"));
    }
    record.expiration = static_cast<std::int64_t>(value);
  } else {
    record.expiration = expiration->get<std::int64_t>();
  }
  return record;
}

std::span<const unsigned char> handoff_entropy_bytes() {
  return {reinterpret_cast<const unsigned char*>(handoff_entropy.data()), handoff_entropy.size()};
}

std::expected<HandoffRecord, std::string> open_handoff_file(const fs::path& path) {
  std::error_code error;
  auto size = fs::file_size(path, error);
  if (error) return std::unexpected(error.message());
  // The size is checked before the file is opened, so a large stray file is never read into
  // memory.
  if (size > handoff_file_limit) return std::unexpected(std::string("fichier trop grand"));
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(std::string("lecture impossible"));
  plateforme::Bytes blob{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return std::unexpected(std::string("lecture impossible"));
  // A blob that does not unprotect with these entropy bytes returns the platform's error text
  // unchanged.
  auto clear = plateforme::unprotect_for_user(blob, handoff_entropy_bytes());
  if (!clear) return std::unexpected(clear.error());
  return read_handoff_record(std::string_view(reinterpret_cast<const char*>(clear->data()), clear->size()));
}

}  // namespace compte
