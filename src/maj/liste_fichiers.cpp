/*
 * Reads, checks and writes a version's file list: a JSON object giving the archive's digest and
 * size, optional folders, and for each file its path, digest, sizes, compression method and where
 * its local header and data sit in the ZIP archive. read_file_list stops at the first problem.
 * That can be invalid UTF-8 or JSON, a missing or mistyped field, or a path refused by
 * entry_relative_path or reserved for the launcher. It can also be two paths that fold to the same
 * Windows key, a file standing where a folder is needed, or an entry outside the archive or
 * overlapping another. file_list_text writes a list back, file_list_signed_text builds the text
 * its signature covers, and sha256_hex_of gives hex digests.
 */
#include "maj/liste_fichiers.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <numeric>
#include <unordered_set>

#include "commun/json.hpp"
#include "commun/langue.hpp"
#include "commun/utf8.hpp"
#include "maj/extraction.hpp"
#include "maj/manifeste.hpp"

namespace maj {

using commun::fill;
using commun::Json;

namespace {

// A ZIP local file header is 30 fixed bytes followed by a name and an extra field whose lengths
// are 16-bit. The longest header is therefore 30 + 65535 + 65535 = 131100 bytes.
constexpr std::uint32_t local_header_fixed = 30;
constexpr std::uint32_t local_header_longest = local_header_fixed + 0xFFFF + 0xFFFF;

// The type is checked before the value is read, so a mistyped field is reported as a message
// naming the key.
std::expected<std::uint64_t, std::string> u64_field(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end()) return std::unexpected(fill("champ « {} » manquant", key));
  if (!commun::is_u64(*it)) return std::unexpected(fill("champ « {} » : type inattendu", key));
  return it->get<std::uint64_t>();
}

std::expected<std::string, std::string> string_field(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end()) return std::unexpected(fill("champ « {} » manquant", key));
  if (!it->is_string()) return std::unexpected(fill("champ « {} » : type inattendu", key));
  return it->get<std::string>();
}

// The key under which two paths land on the same file on Windows.
std::expected<std::string, std::string> path_key(const std::string& name) {
  // Backslashes are turned into slashes first, so both separators give the same key.
  std::string slashed = name;
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  // A trailing slash is refused here because the loop below would drop the empty last component
  // and give a folder-like name a file key; folder names are trimmed before they reach this.
  if (slashed.ends_with('/')) return std::unexpected(fill("chemin refusé « {} »", name));
  auto relative = entry_relative_path(slashed);
  if (!relative) return std::unexpected(fill("chemin refusé « {} »", name));
  // Components joined again without the "." ones.
  std::string key;
  std::size_t start = 0;
  // Using <= lets the text after the last slash be read as the final component. For example, the
  // loop turns "Data/./Maps/A.bin" into "Data/Maps/A.bin" before case folding.
  while (start <= slashed.size()) {
    std::size_t end = slashed.find('/', start);
    if (end == std::string::npos) end = slashed.size();
    const std::string_view component = std::string_view(slashed).substr(start, end - start);
    start = end + 1;
    if (component.empty() || component == ".") continue;
    if (!key.empty()) key += '/';
    key += component;
  }
  return commun::fold_name_case(key);
}

}  // namespace

bool is_reserved_name(std::string_view key) {
  const std::size_t slash = key.rfind('/');
  // Only the last component is compared, after case folding.
  const std::string last = commun::fold_name_case(slash == std::string_view::npos ? key : key.substr(slash + 1));
  // The launcher's own files are reserved only at the root; temporary suffixes are reserved at any
  // depth.
  if (slash == std::string_view::npos) {
    for (const char* own : {".vmr-fichiers.json", ".vmr-signature-fichiers.json", ".vmr-complet", "actuelle.json"}) {
      if (last == commun::fold_name_case(own)) return true;
    }
  }
  for (const char* suffix : temporary_suffixes) {
    if (last.ends_with(commun::fold_name_case(suffix))) return true;
  }
  return false;
}

std::expected<ListeFichiers, std::string> read_file_list(std::string_view text) {
  if (!commun::is_valid_utf8(text)) return std::unexpected(std::string("UTF-8 invalide"));
  auto parsed = commun::parse_json_strict(text);
  if (!parsed) return std::unexpected(parsed.error());
  const Json& doc = *parsed;
  if (!doc.is_object()) return std::unexpected(std::string("objet JSON attendu"));

  ListeFichiers list;
  auto version = string_field(doc, "version");
  if (!version) return std::unexpected(version.error());
  list.version = std::move(*version);
  auto archive_digest = string_field(doc, "sha256Archive");
  if (!archive_digest) return std::unexpected(archive_digest.error());
  if (!is_sha256_text(*archive_digest)) return std::unexpected(std::string("empreinte de l'archive invalide"));
  list.sha256Archive = expected_digest(*archive_digest);
  auto zip_size = u64_field(doc, "tailleZip");
  if (!zip_size) return std::unexpected(zip_size.error());
  list.tailleZip = *zip_size;

  // File and folder keys are kept apart, so a duplicate within either kind and a clash between
  // kinds are told apart.
  std::unordered_set<std::string> file_keys;
  std::unordered_set<std::string> folder_keys;

  if (auto folders = doc.find("dossiers"); folders != doc.end()) {
    if (!folders->is_array()) return std::unexpected(std::string("champ « dossiers » : type inattendu"));
    for (const Json& folder : *folders) {
      if (!folder.is_string()) return std::unexpected(std::string("champ « dossiers » : type inattendu"));
      const std::string name = folder.get<std::string>();
      std::string trimmed = name;
      while (trimmed.ends_with('/') || trimmed.ends_with('\\')) trimmed.pop_back();
      auto key = path_key(trimmed);
      if (!key || is_reserved_name(*key)) return std::unexpected(fill("dossier refusé « {} »", name));
      if (!folder_keys.insert(*key).second) return std::unexpected(fill("dossier en double « {} »", name));
      list.dossiers.push_back(name);
    }
  }

  auto files = doc.find("fichiers");
  if (files == doc.end()) return std::unexpected(std::string("champ « fichiers » manquant"));
  if (!files->is_array()) return std::unexpected(std::string("champ « fichiers » : type inattendu"));
  list.fichiers.reserve(files->size());
  for (const Json& item : *files) {
    if (!item.is_object()) return std::unexpected(std::string("fichier : objet JSON attendu"));
    EntreeFichier entry;
    auto path = string_field(item, "chemin");
    if (!path) return std::unexpected(path.error());
    entry.chemin = std::move(*path);
    auto key = path_key(entry.chemin);
    if (!key) return std::unexpected(key.error());
    if (is_reserved_name(*key)) return std::unexpected(fill("nom réservé au launcher « {} »", entry.chemin));
    // Folders are read before files, so every folder key is already known when a file is checked
    // against them.
    if (!file_keys.insert(*key).second || folder_keys.contains(*key)) {
      return std::unexpected(fill("chemin en double « {} »", entry.chemin));
    }
    auto digest = string_field(item, "sha256");
    if (!digest) return std::unexpected(digest.error());
    if (!is_sha256_text(*digest)) return std::unexpected(fill("empreinte invalide pour « {} »", entry.chemin));
    entry.sha256 = expected_digest(*digest);

    std::uint64_t header = 0;
    std::uint64_t method = 0;
    std::string error;
    // After the first failed field the remaining reads are skipped, so the first error is the one
    // reported.
    auto read_u64 = [&](const char* name, std::uint64_t& into) {
      if (!error.empty()) return;
      auto value = u64_field(item, name);
      if (value) {
        into = *value;
      } else {
        error = value.error();
      }
    };
    read_u64("taille", entry.taille);
    read_u64("position", entry.position);
    read_u64("entete", header);
    read_u64("tailleCompressee", entry.tailleCompressee);
    read_u64("methode", method);
    if (!error.empty()) return std::unexpected(error);
    if (auto executable = item.find("executable"); executable != item.end()) {
      if (!executable->is_boolean()) return std::unexpected(std::string("champ « executable » : type inattendu"));
      entry.executable = executable->get<bool>();
    }
    // Only 0 (stored) and 8 (deflate) are accepted.
    if (method != 0 && method != 8) return std::unexpected(fill("méthode {} inconnue pour « {} »", method, entry.chemin));
    entry.methode = static_cast<std::uint16_t>(method);
    // A stored entry is copied as it is, so its compressed and uncompressed sizes must be equal.
    if (entry.methode == 0 && entry.tailleCompressee != entry.taille) {
      return std::unexpected(fill("entrée stockée de taille incohérente « {} »", entry.chemin));
    }
    if (header < local_header_fixed || header > local_header_longest) {
      return std::unexpected(fill("en-tête invalide pour « {} »", entry.chemin));
    }
    // The narrowing cannot lose bits because the header was just bounded by 131100.
    entry.entete = static_cast<std::uint32_t>(header);
    // Overflow-free: every term is checked against the archive's size.
    if (entry.position > list.tailleZip || entry.entete > list.tailleZip - entry.position ||
        entry.tailleCompressee > list.tailleZip - entry.position - entry.entete) {
      // Each subtraction happens only after the previous test made it non-negative. For example,
      // with tailleZip 1000, position 900 and entete 60, only 40 bytes remain, so a compressed
      // size of 50 is refused.
      return std::unexpected(fill("entrée hors de l'archive « {} »", entry.chemin));
    }
    list.fichiers.push_back(std::move(entry));
  }

  // A file may not stand where another file's folder is.
  for (const std::string& key : file_keys) {
    // Every prefix ending before a slash is looked up among the files. A file "data/a.bin" is
    // refused when "data" is itself a file.
    for (std::size_t slash = key.find('/'); slash != std::string::npos; slash = key.find('/', slash + 1)) {
      if (file_keys.contains(key.substr(0, slash))) return std::unexpected(fill("fichier dans un fichier « {} »", key));
    }
  }
  for (const std::string& key : folder_keys) {
    // Unlike the file loop, the whole key is also a prefix here. So a folder equal to a file, or
    // lying below one, is refused.
    for (std::size_t slash = 0;; ++slash) {
      slash = key.find('/', slash);
      const std::string prefix = slash == std::string::npos ? key : key.substr(0, slash);
      if (file_keys.contains(prefix)) return std::unexpected(fill("dossier dans un fichier « {} »", key));
      if (slash == std::string::npos) break;
    }
  }

  std::vector<std::size_t> order(list.fichiers.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // Indexes are sorted by position so each entry only needs comparing with its neighbour; the list
  // itself keeps its original order.
  std::sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return list.fichiers[a].position < list.fichiers[b].position; });
  for (std::size_t i = 1; i < order.size(); ++i) {
    const EntreeFichier& before = list.fichiers[order[i - 1]];
    const EntreeFichier& after = list.fichiers[order[i]];
    // An entry starting before the previous entry's end() shares bytes with it.
    if (after.position < before.end()) {
      return std::unexpected(fill("entrées qui se chevauchent « {} » et « {} »", before.chemin, after.chemin));
    }
  }
  return list;
}

std::string file_list_text(const ListeFichiers& list) {
  Json doc = Json::object();
  doc["version"] = list.version;
  doc["sha256Archive"] = list.sha256Archive;
  doc["tailleZip"] = list.tailleZip;
  // "dossiers" is written even when empty, and folders keep the spelling read from the list.
  doc["dossiers"] = Json::array();
  for (const std::string& folder : list.dossiers) doc["dossiers"].push_back(folder);
  doc["fichiers"] = Json::array();
  for (const EntreeFichier& entry : list.fichiers) {
    Json item = Json::object();
    item["chemin"] = entry.chemin;
    item["taille"] = entry.taille;
    item["sha256"] = entry.sha256;
    item["position"] = entry.position;
    item["entete"] = entry.entete;
    item["tailleCompressee"] = entry.tailleCompressee;
    item["methode"] = entry.methode;
    item["executable"] = entry.executable;
    doc["fichiers"].push_back(std::move(item));
  }
  return commun::json_indented(doc) + "\n";
}

std::string file_list_signed_text(std::string_view version, std::string_view list_sha256) {
  // The signed text is three lines: a fixed tag, the trimmed version and the list's digest passed
  // through expected_digest like every other digest.
  return fill("vmr-fichiers\n{}\n{}\n", commun::trim(version), expected_digest(list_sha256));
}

// A version whose text is "1.2.0" gives "client-1.2.0.fichiers.json".
std::string file_list_name(const VersionNumber& version) { return "client-" + version.text() + ".fichiers.json"; }

std::string sha256_hex_of(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  // A failed digest gives an empty string.
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr) != 1) return {};
  static const char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  // Each byte becomes two lowercase hex digits, high nibble first: 0xA7 gives "a7". A SHA-256
  // digest gives 64 characters.
  for (unsigned int i = 0; i < size; ++i) {
    out += digits[digest[i] >> 4];
    out += digits[digest[i] & 0x0F];
  }
  return out;
}

}  // namespace maj
