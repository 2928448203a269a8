/*
 * Reads the update server's manifest strictly, from either a JSON object or a fixed-order array of
 * values, and writes it back as an indented object. It also builds the signed texts and reads
 * `content-length`, and from a plan it takes the game state and the minimum-version decisions.
 * FieldSource hides which of the two forms is being read. `take` lets every field be read while
 * keeping only the first error, so a faulty manifest is refused with one reason. read_manifest
 * checks UTF-8, parses strictly, then hands the value to read_manifest_json, which reads the
 * nested launcher record through read_launcher_info.
 */
#include "maj/manifeste.hpp"

#include <vector>

#include "commun/langue.hpp"
#include "commun/utf8.hpp"
#include "config/config.hpp"

namespace maj {

using commun::fill;
using commun::Json;

namespace {

// Reads the fields of one record from either of its two JSON forms: an
// object (looked up by key) or an array of all the values in key order.
class FieldSource {
 public:
  // An array must hold exactly `field_count` values; with 7 values where 8 are expected, the error
  // reads "tableau de 7 valeurs au lieu de 8". Anything that is neither an object nor an array is
  // refused.
  static std::expected<FieldSource, std::string> open(const Json& value, std::size_t field_count) {
    if (value.is_object()) return FieldSource(value, false);
    if (value.is_array()) {
      if (value.size() != field_count) {
        return std::unexpected(fill("tableau de {} valeurs au lieu de {}", value.size(), field_count));
      }
      return FieldSource(value, true);
    }
    return std::unexpected(std::string("objet JSON attendu"));
  }

  // The value of field `index` named `key`, or nullptr when absent.
  const Json* find(std::size_t index, const char* key) const {
    // In array form only the position counts. It is in range only because open checked the size
    // and callers pass an index below `field_count`.
    if (array_) return &value_[index];
    auto it = value_.find(key);
    return it == value_.end() ? nullptr : &*it;
  }

  // Unlike the optional readers, a null value here is a type error, not an absence.
  std::expected<std::string, std::string> required_string(std::size_t index, const char* key) const {
    const Json* v = find(index, key);
    if (v == nullptr) return std::unexpected(fill("champ « {} » manquant", key));
    if (!v->is_string()) return std::unexpected(wrong_type(key));
    return v->get<std::string>();
  }

  // A null value is taken as absent, just like a missing key.
  std::expected<std::optional<std::string>, std::string> optional_string(std::size_t index, const char* key) const {
    const Json* v = find(index, key);
    if (v == nullptr || v->is_null()) return std::optional<std::string>{};
    if (!v->is_string()) return std::unexpected(wrong_type(key));
    return std::optional<std::string>{v->get<std::string>()};
  }

  // Any value that commun::is_u64 refuses is reported as a type error before `get` is called.
  std::expected<std::optional<std::uint64_t>, std::string> optional_u64(std::size_t index, const char* key) const {
    const Json* v = find(index, key);
    if (v == nullptr || v->is_null()) return std::optional<std::uint64_t>{};
    if (!commun::is_u64(*v)) return std::unexpected(wrong_type(key));
    return std::optional<std::uint64_t>{v->get<std::uint64_t>()};
  }

  static std::string wrong_type(const char* key) { return fill("champ « {} » : type inattendu", key); }

 private:
  // Holds a reference: a FieldSource must not outlive the Json passed to open.
  FieldSource(const Json& value, bool array) : value_(value), array_(array) {}
  const Json& value_;
  bool array_;
};

// Collects the first error of a chain of field reads.
template <typename T>
bool take(std::expected<T, std::string>&& read, T& into, std::string& error) {
  // `into` is left untouched on failure. Only the first failure of a chain is kept; later reads
  // still run, but their errors are dropped.
  if (!read) {
    if (error.empty()) error = read.error();
    return false;
  }
  into = std::move(*read);
  return true;
}

}  // namespace

// Six positions in the array form: version, url, sha256, signature, signatureVersion,
// versionMinimale.
std::expected<InfoLauncher, std::string> read_launcher_info(const Json& value) {
  auto source = FieldSource::open(value, 6);
  if (!source) return std::unexpected(source.error());
  InfoLauncher info;
  std::string error;
  take(source->required_string(0, "version"), info.version, error);
  take(source->required_string(1, "url"), info.url, error);
  take(source->optional_string(2, "sha256"), info.sha256, error);
  take(source->optional_string(3, "signature"), info.signature, error);
  take(source->optional_string(4, "signatureVersion"), info.signatureVersion, error);
  take(source->optional_string(5, "versionMinimale"), info.versionMinimale, error);
  if (!error.empty()) return std::unexpected(error);
  return info;
}

// Eight positions in the array form. Object-form errors are reported in this same read order, and
// the first one wins.
std::expected<Manifeste, std::string> read_manifest_json(const Json& value) {
  auto source = FieldSource::open(value, 8);
  if (!source) return std::unexpected(source.error());
  Manifeste manifest;
  std::string error;
  take(source->required_string(0, "version"), manifest.version, error);
  take(source->required_string(1, "url"), manifest.url, error);
  take(source->required_string(2, "sha256"), manifest.sha256, error);
  take(source->optional_string(3, "signature"), manifest.signature, error);
  take(source->optional_u64(4, "taille"), manifest.taille, error);
  // An absent or null launcher leaves the field empty. A faulty one becomes the manifest's error,
  // prefixed "launcher : ", unless an earlier field already failed.
  if (const Json* launcher = source->find(5, "launcher"); launcher != nullptr && !launcher->is_null()) {
    auto info = read_launcher_info(*launcher);
    if (info) {
      manifest.launcher = std::move(*info);
    } else if (error.empty()) {
      error = "launcher : " + info.error();
    }
  }
  take(source->optional_u64(6, "tailleZip"), manifest.tailleZip, error);
  take(source->optional_string(7, "versionMinimale"), manifest.versionMinimale, error);
  // The array form keeps its eight values; the file list is named only.
  if (value.is_object()) {
    take(source->optional_string(8, "fichiers"), manifest.fichiers, error);
    take(source->optional_string(8, "sha256Fichiers"), manifest.sha256Fichiers, error);
    take(source->optional_string(8, "signatureFichiers"), manifest.signatureFichiers, error);
  }
  if (!error.empty()) return std::unexpected(error);
  return manifest;
}

std::expected<Manifeste, std::string> read_manifest(std::string_view text) {
  // Invalid UTF-8 is refused before any parsing.
  if (!commun::is_valid_utf8(text)) return std::unexpected(std::string("UTF-8 invalide"));
  auto parsed = commun::parse_json_strict(text);
  if (!parsed) return std::unexpected(parsed.error());
  return read_manifest_json(*parsed);
}

// Optional fields that hold no value are left out, so read_manifest_json reads them back as
// absent.
Json manifest_json(const Manifeste& m) {
  Json doc = Json::object();
  doc["version"] = m.version;
  doc["url"] = m.url;
  doc["sha256"] = m.sha256;
  if (m.signature) doc["signature"] = *m.signature;
  if (m.taille) doc["taille"] = *m.taille;
  if (m.launcher) {
    Json l = Json::object();
    l["version"] = m.launcher->version;
    l["url"] = m.launcher->url;
    if (m.launcher->sha256) l["sha256"] = *m.launcher->sha256;
    if (m.launcher->signature) l["signature"] = *m.launcher->signature;
    if (m.launcher->signatureVersion) l["signatureVersion"] = *m.launcher->signatureVersion;
    if (m.launcher->versionMinimale) l["versionMinimale"] = *m.launcher->versionMinimale;
    doc["launcher"] = std::move(l);
  }
  if (m.tailleZip) doc["tailleZip"] = *m.tailleZip;
  if (m.versionMinimale) doc["versionMinimale"] = *m.versionMinimale;
  if (m.fichiers) doc["fichiers"] = *m.fichiers;
  if (m.sha256Fichiers) doc["sha256Fichiers"] = *m.sha256Fichiers;
  if (m.signatureFichiers) doc["signatureFichiers"] = *m.signatureFichiers;
  return doc;
}

std::string manifest_text(const Manifeste& manifest) { return commun::json_indented(manifest_json(manifest)); }

// Untrimmed and case-blind, so callers compare digests only after expected_digest has normalised
// them.
bool is_sha256_text(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}

// For example, " AB12 " becomes "ab12".
std::string expected_digest(std::string_view sha256) { return commun::ascii_lower(commun::trim(sha256)); }

// For example, version " 2.1 " with digest "AB…" gives "vmr-client\n2.1\nab…\n"; the launcher text
// differs only in its first line.
std::string client_signed_text(std::string_view version, std::string_view sha256) {
  return fill("vmr-client\n{}\n{}\n", commun::trim(version), expected_digest(sha256));
}

std::string launcher_signed_text(std::string_view version, std::string_view sha256) {
  return fill("vmr-launcher\n{}\n{}\n", commun::trim(version), expected_digest(sha256));
}

std::optional<std::uint64_t> parse_content_length(std::string_view text) {
  const std::string trimmed = commun::trim(text);
  std::string_view digits = trimmed;
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : digits) {
    if (!commun::is_ascii_digit(c)) return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Refuses before multiplying when the result would pass 2^64 − 1. "18446744073709551615" is
    // accepted, one more is refused at its last digit, and "", "+" or "-1" all give nullopt.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// Having no plan wins over having no installed version. An installed version equal to or above the
// plan's counts as up to date.
GameState game_state(const std::optional<VersionNumber>& installed, const std::optional<UpdatePlan>& plan) {
  if (!plan) return GameState::no_plan;
  if (!installed) return GameState::not_installed;
  // A higher installed version is never taken back by a check.
  return *installed < plan->version ? GameState::update_available : GameState::up_to_date;
}

// False when nothing is installed, when the manifest has no minimum version, or when that minimum
// does not parse.
bool update_required(const std::optional<VersionNumber>& installed, const std::optional<UpdatePlan>& plan) {
  if (!installed || !plan || !plan->manifest.versionMinimale) return false;
  auto minimum = parse_version(*plan->manifest.versionMinimale);
  return minimum && *installed < *minimum;
}

// Both the minimum and the launcher's own version must parse; if either fails, no update is
// required.
bool launcher_update_required(const std::optional<UpdatePlan>& plan) {
  if (!plan || !plan->manifest.launcher || !plan->manifest.launcher->versionMinimale) return false;
  auto minimum = parse_version(*plan->manifest.launcher->versionMinimale);
  auto own = parse_version(config::launcher_version);
  return minimum && own && *own < *minimum;
}

}  // namespace maj
