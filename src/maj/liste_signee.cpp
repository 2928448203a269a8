// The signed file list: fetched and checked against version.json, kept in
// each version folder with its signature, read back and checked again.
#include "maj/par_fichiers.hpp"

#include <string>

#include "commun/json.hpp"
#include "commun/langue.hpp"
#include "commun/utf8.hpp"
#include "config/config.hpp"
#include "maj/acces_fichiers.hpp"
#include "maj/ecriture.hpp"
#include "maj/par_fichiers_commun.hpp"
#include "plateforme/plateforme.hpp"
#include "signature/signature.hpp"

namespace maj {

using commun::fill;
using namespace by_files;

namespace {

// What a version folder keeps beside its list so that the list's signature can be checked again
// later: the signature of the list text, the archive address, and the version text the signature
// covers.
struct KeptRecord {
  std::string signature;
  std::string archive;
  std::optional<std::string> version;  // as signed; older records lack it
};

// `version` is written only when present, so a record without it reads back with the field still
// empty.
std::string kept_record_text(const KeptRecord& record) {
  commun::Json doc = commun::Json::object();
  doc["signature"] = record.signature;
  doc["archive"] = record.archive;
  if (record.version) doc["version"] = *record.version;
  return commun::json_indented(doc);
}

// The record is refused unless it is an object whose `signature` and `archive` are strings. A
// `version` that cannot be read refuses the whole record; an absent one leaves the field empty.
std::optional<KeptRecord> read_kept_record(std::string_view text) {
  auto parsed = commun::parse_json_strict(text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  auto signature = parsed->find("signature");
  auto archive = parsed->find("archive");
  if (signature == parsed->end() || archive == parsed->end() || !signature->is_string() || !archive->is_string()) {
    return std::nullopt;
  }
  auto version = commun::optional_string(*parsed, "version");
  if (!version) return std::nullopt;
  return KeptRecord{signature->get<std::string>(), archive->get<std::string>(), *version};
}

// 64 × 1024 = 65536 bytes: a larger record file is not read.
constexpr std::size_t kept_record_limit = 64 * 1024;

}  // namespace

// The digest of the raw bytes goes into the signed text, so the signature is checked before the
// list is parsed. Only then does read_file_list run, and the list's own version must match the
// expected one once both are trimmed. For example, " 1.4 " in the list matches "1.4".
std::expected<ListeFichiers, std::string> check_signed_list(const std::string& text, const std::string& signature,
                                                           std::string_view version) {
  // The bytes are vouched for before a reader spends anything on them.
  const std::string digest = sha256_hex_of(text);
  if (auto verified = signature::verify_signature(file_list_signed_text(version, digest), signature,
                                                  signature::public_key_text());
      !verified) {
    return std::unexpected(fill("signature de la liste : {}", verified.error()));
  }
  auto list = read_file_list(text);
  if (!list) return std::unexpected(fill("liste illisible : {}", list.error()));
  if (commun::trim(list->version) != commun::trim(version)) {
    return std::unexpected(fill("liste d'une autre version ({})", list->version));
  }
  return list;
}

// Each step refuses with its own reason. The three list keys of the manifest must all be present,
// and the digest must look like SHA-256 before anything is fetched. The address goes through the
// configured address check, and the text is read up to list_limit. The manifest's digest is
// trimmed and lower-cased before it is compared, so an upper-case digest in version.json still
// matches.
std::expected<SignedList, std::string> fetch_file_list(net::HttpClient& client, const std::string& update_address,
                                                       const Manifeste& manifest) {
  if (!manifest.fichiers || !manifest.sha256Fichiers || !manifest.signatureFichiers) {
    return std::unexpected(std::string("pas de liste des fichiers publiée"));
  }
  if (!is_sha256_text(*manifest.sha256Fichiers)) return std::unexpected(std::string("empreinte de la liste invalide"));
  const std::string address = net::join_address(update_address, *manifest.fichiers);
  if (auto refusal = config::check_address(address)) return std::unexpected(*refusal);
  auto answer = client.send(net::get_request(address));
  if (!answer) {
    return std::unexpected(update_error_detail(http_error_to_update_error(address, answer.error().status, answer.error().text)));
  }
  auto text = answer->read_text(list_limit);
  if (!text) return std::unexpected(fill("{} : {}", address, text.error().text));
  if (sha256_hex_of(*text) != expected_digest(*manifest.sha256Fichiers)) {
    return std::unexpected(std::string("empreinte de la liste incorrecte"));
  }
  auto list = check_signed_list(*text, *manifest.signatureFichiers, commun::trim(manifest.version));
  if (!list) return std::unexpected(list.error());
  // Ties the list to the archive named by the same manifest: the list's archive digest must equal
  // the manifest's `sha256` in its normalised form.
  if (list->sha256Archive != expected_digest(manifest.sha256)) {
    return std::unexpected(std::string("liste d'une autre archive"));
  }
  // The size is compared only when the manifest gives `tailleZip`.
  if (manifest.tailleZip && *manifest.tailleZip != list->tailleZip) {
    return std::unexpected(std::string("liste d'une archive d'une autre taille"));
  }
  return SignedList{std::move(*text), commun::trim(*manifest.signatureFichiers), manifest.url, std::move(*list)};
}

// Fails with a distinct message when the list file is absent, when its record file is absent, or
// when that record is unreadable.
std::expected<SignedList, std::string> read_kept_list(const fs::path& folder, const VersionNumber& version) {
  auto text = read_whole_file(folder / kept_list_name, list_limit);
  if (!text) return std::unexpected(std::string("liste absente"));
  auto record_text = read_whole_file(folder / kept_signature_name, kept_record_limit);
  if (!record_text) return std::unexpected(std::string("signature de la liste absente"));
  auto record = read_kept_record(*record_text);
  if (!record) return std::unexpected(std::string("signature de la liste illisible"));
  // Signed over the version as published, which the record keeps; the
  // folder's name is its normalised form, the same for records before that.
  auto checked = check_signed_list(*text, record->signature, record->version.value_or(version.text()));
  // Even after the signature holds, the version the list names must parse to the folder's own
  // version. This refuses a correctly signed list copied into another version's folder.
  if (!checked) return std::unexpected(checked.error());
  auto listed = parse_version(checked->version);
  if (!listed || *listed != version) return std::unexpected(fill("liste d'une autre version ({})", checked->version));
  return SignedList{std::move(*text), record->signature, record->archive, std::move(*checked)};
}

// Both files are written synced and with retries: first the list text, then its record.
std::expected<void, UpdateError> keep_list(const fs::path& folder, const SignedList& list) {
  const fs::path text_path = folder / kept_list_name;
  if (auto error = with_file_retries([&] { return write_synced(text_path, list.text); })) {
    return std::unexpected(file_error_to_update_error(plateforme::path_to_utf8(text_path), error));
  }
  const fs::path record_path = folder / kept_signature_name;
  // The list's trimmed version is stored because check_signed_list has shown it equal to the
  // trimmed version the signature was verified over. read_kept_list can then rebuild the same
  // signed text.
  const std::string record =
      kept_record_text(KeptRecord{list.signature, list.archive_url, std::string(commun::trim(list.list.version))});
  if (auto error = with_file_retries([&] { return write_synced(record_path, record); })) {
    return std::unexpected(file_error_to_update_error(plateforme::path_to_utf8(record_path), error));
  }
  return {};
}

}  // namespace maj
