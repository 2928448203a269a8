#pragma once
// The signed file list of a version, `client-<v>.fichiers.json`, published
// beside its archive: every file with its size, its SHA-256 and where its
// entry lies in the archive, so that an update can fetch only the entries
// that changed and a version folder can be checked file by file.
//
// Signed text (UTF-8, each line ended by a line feed):
//   "vmr-fichiers\n<version>\n<SHA-256 of the list's bytes, lower case>\n"
// with the same key as the archive; its first line keeps it apart from the
// archive's "vmr-client" text. version.json names the list with the optional
// keys `fichiers` (address), `sha256Fichiers` and `signatureFichiers`.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "maj/versions.hpp"

namespace maj {

struct EntreeFichier {
  std::string chemin;  // as the archive names it, '/' separated
  std::uint64_t taille = 0;
  std::string sha256;  // 64 lower-case hexadecimal digits
  // The entry in the archive: local header offset, that header's length
  // (30 bytes, the name and the extra field), then the data.
  std::uint64_t position = 0;
  std::uint32_t entete = 0;
  std::uint64_t tailleCompressee = 0;
  std::uint16_t methode = 0;  // 0 stored, 8 deflate
  bool executable = false;
  bool operator==(const EntreeFichier&) const = default;

  // One past the entry's last byte in the archive.
  std::uint64_t end() const { return position + entete + tailleCompressee; }
};

struct ListeFichiers {
  std::string version;
  std::string sha256Archive;  // lower case
  std::uint64_t tailleZip = 0;
  std::vector<std::string> dossiers;
  std::vector<EntreeFichier> fichiers;
  bool operator==(const ListeFichiers&) const = default;
};

// The endings of the files an update writes beside their target before the
// rename (received, copied, where an interrupted entry resumes): no entry of
// a list may end so.
inline constexpr const char* temporary_suffixes[] = {".vmr-recu", ".vmr-copie", ".vmr-reprise"};

// A list's path key (folded, '/' separated) that the launcher keeps for
// itself: its records at the top of a version folder, its temporary files.
bool is_reserved_name(std::string_view key);

// Strict reading. A path that the extraction would refuse (outside the
// folder, a reserved or invalid name), a name the launcher keeps for itself,
// the same path twice (case ignored for every letter, as on Windows), a file
// inside another file, an entry outside the
// archive or overlapping another, an unknown method: refused, with the reason.
std::expected<ListeFichiers, std::string> read_file_list(std::string_view text);
std::string file_list_text(const ListeFichiers& list);

std::string file_list_signed_text(std::string_view version, std::string_view list_sha256);
std::string file_list_name(const VersionNumber& version);

// Lower-case hexadecimal SHA-256 of some bytes.
std::string sha256_hex_of(std::string_view bytes);

}  // namespace maj
