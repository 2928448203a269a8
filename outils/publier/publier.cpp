/*
 * Builds a release from a game folder: every file and folder is packed into a ZIP, the archive is
 * hashed with SHA-256, and an Ed25519 key signs text made from the version and that digest. Unless
 * disabled, the written archive is read back to locate each entry's header and data, and that file
 * list is hashed, signed and written beside it. A launcher binary can be hashed, signed twice and
 * copied, or the previous version.json's launcher entry is carried over. Archive, list and
 * manifest are written under a .tmp name and renamed, and version.json comes last.
 */
#include "publier.hpp"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>

#include "commun/langue.hpp"
#include "commun/utf8.hpp"
#include "maj/liste_fichiers.hpp"
#include "maj/versions.hpp"
#include "plateforme/plateforme.hpp"

namespace publier {

namespace fs = std::filesystem;
using commun::fill;
using Bytes = std::vector<unsigned char>;

namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

// Reads the first PEM private key in the file and refuses any type but Ed25519, because sign names
// no digest and expects a 64-byte signature.
std::expected<Key, std::string> read_private_key(const fs::path& path) {
  std::unique_ptr<std::FILE, decltype(&std::fclose)> file(plateforme::open_file(path, "rb"), &std::fclose);
  if (!file) return std::unexpected(fill("clé privée illisible : {}", plateforme::path_to_utf8(path)));
  Key key(PEM_read_PrivateKey(file.get(), nullptr, nullptr, nullptr), &EVP_PKEY_free);
  if (!key) return std::unexpected(fill("clé privée illisible (PEM attendu) : {}", plateforme::path_to_utf8(path)));
  if (EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519) {
    return std::unexpected(fill("la clé {} n'est pas une clé Ed25519", plateforme::path_to_utf8(path)));
  }
  return key;
}

std::string to_base64(const Bytes& bytes) {
  // EVP_EncodeBlock writes 4 characters for every started 3-byte group, plus a closing NUL. A
  // 64-byte signature therefore needs 4 * 22 = 88 characters and one more, and the resize drops
  // the NUL.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::expected<std::string, std::string> sign(EVP_PKEY* key, const unsigned char* data, std::size_t size) {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  Bytes signature(64);
  std::size_t length = signature.size();
  static const unsigned char empty = 0;
  // Ed25519 signs the message in one pass, so no digest is named and EVP_DigestSign is called
  // once. An empty message still passes a non-null pointer through empty.
  if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key) != 1 ||
      EVP_DigestSign(context.get(), signature.data(), &length, size == 0 ? &empty : data, size) != 1 ||
      length != 64) {
    return std::unexpected(std::string("signature impossible (OpenSSL)"));
  }
  return to_base64(signature);
}

std::expected<std::string, std::string> sign_text(EVP_PKEY* key, const std::string& text) {
  return sign(key, reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

// Digits are lowercase, high half first: the byte 0xA5 becomes "a5", so a SHA-256 digest gives 64
// characters.
std::string hex(const unsigned char* data, std::size_t size) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < size; ++i) {
    out += digits[data[i] >> 4];
    out += digits[data[i] & 0x0F];
  }
  return out;
}

std::expected<std::string, std::string> sha256_of_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(fill("lecture impossible : {}", plateforme::path_to_utf8(path)));
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
    return std::unexpected(std::string("SHA-256 indisponible (OpenSSL)"));
  }
  std::vector<char> buffer(65536);
  // The last read comes up short and sets failbit, but gcount still holds its byte count, so those
  // bytes are hashed before the loop ends. When the file size is a multiple of the buffer, the
  // final read returns 0 bytes and adds nothing.
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    EVP_DigestUpdate(context.get(), buffer.data(), static_cast<std::size_t>(in.gcount()));
  }
  // bad() separates a real read error from the end-of-file stop that ends the loop.
  if (in.bad()) return std::unexpected(fill("lecture impossible : {}", plateforme::path_to_utf8(path)));
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(context.get(), digest, &length);
  return hex(digest, length);
}

std::expected<Bytes, std::string> read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(fill("lecture impossible : {}", plateforme::path_to_utf8(path)));
  // Loads the whole file into memory, because the launcher is both hashed and signed as one
  // buffer.
  Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::unexpected(fill("lecture impossible : {}", plateforme::path_to_utf8(path)));
  return bytes;
}

std::expected<void, std::string> write_text_replacing(const fs::path& path, const std::string& text) {
  // Writes the text beside the target and then renames it over the target, so the target never
  // holds a half-written text; a failed write leaves the target untouched.
  const fs::path temporary = fs::path(path) += ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    // Checked after close, so a failure while flushing the buffered text is caught too.
    if (!out) return std::unexpected(fill("écriture impossible : {}", plateforme::path_to_utf8(temporary)));
  }
  std::error_code error;
  fs::rename(temporary, path, error);
  if (error) return std::unexpected(fill("renommage impossible : {} : {}", plateforme::path_to_utf8(path), error.message()));
  return {};
}

// One file or folder found in the game folder, with what the archive and the file list need from
// it.
struct Entry {
  std::string name;  // inside the archive, '/' separated
  fs::path path;
  bool folder = false;
  std::uint32_t mode = 0;  // permission bits
  // Zero for folders. For files it is the size when the folder was listed, and these sizes add up
  // to the manifest's extracted size.
  std::uint64_t size = 0;
};

// File-type bits of a Unix st_mode, in octal. They are OR-ed with each entry's permission bits to
// form the mode stored in the archive.
constexpr std::uint32_t unix_regular = 0100000;
constexpr std::uint32_t unix_directory = 0040000;

// Every file and folder of the game, in name order. Links and special files
// are refused: the launcher would refuse them on extraction anyway.
std::expected<std::vector<Entry>, std::string> list_game(const fs::path& root) {
  std::vector<Entry> entries;
  std::error_code error;
  // With directory_options::none, links to folders are not followed, so each link appears as an
  // entry and is refused below.
  fs::recursive_directory_iterator it(root, fs::directory_options::none, error);
  if (error) return std::unexpected(fill("dossier du jeu illisible : {} : {}", plateforme::path_to_utf8(root), error.message()));
  // Any error during iteration leaves the loop with error set, and the check after the loop makes
  // the whole listing fail.
  for (; it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (error) break;
    const fs::path& path = it->path();
    // Relative to the root and '/' separated on every platform, the form ZIP entry names use.
    const std::string name = plateforme::path_to_utf8(path.lexically_relative(root).generic_string<fs::path::value_type>());
    if (!commun::is_valid_utf8(name)) return std::unexpected(fill("nom de fichier non UTF-8 : {}", name));
    const auto status = it->symlink_status(error);
    if (error) break;
    // The mask 07777 keeps the permission, setuid, setgid and sticky bits; the file-type bits are
    // added when the archive is written.
    Entry entry{name, path, false, static_cast<std::uint32_t>(status.permissions()) & 07777u, 0};
    if (fs::is_symlink(status)) return std::unexpected(fill("lien symbolique refusé : {}", name));
    if (fs::is_directory(status)) {
      entry.folder = true;
    } else if (fs::is_regular_file(status)) {
      entry.size = it->file_size(error);
      if (error) break;
    } else {
      return std::unexpected(fill("fichier spécial refusé : {}", name));
    }
    entries.push_back(std::move(entry));
  }
  if (error) return std::unexpected(fill("dossier du jeu illisible : {} : {}", plateforme::path_to_utf8(root), error.message()));
  // Comparing names byte by byte puts each folder before its contents, because a prefix sorts
  // first: "data" comes before "data/x". "data.txt" also comes before "data/x", because '.' is
  // below '/'.
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
  return entries;
}

std::expected<void, std::string> write_archive(const fs::path& target, const std::vector<Entry>& entries) {
  int code = 0;
  // ZIP_TRUNCATE empties a .tmp left by an earlier run instead of adding to it.
  zip_t* archive = zip_open(plateforme::path_to_utf8(target).c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (archive == nullptr) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return std::unexpected(fill("création de {} impossible : {}", plateforme::path_to_utf8(target), text));
  }
  // The error text is read from the archive before zip_discard drops it without writing anything.
  auto fail = [&](const std::string& what) {
    std::string text = fill("{} : {}", what, zip_strerror(archive));
    zip_discard(archive);
    return std::unexpected(text);
  };
  for (const Entry& entry : entries) {
    zip_int64_t index = -1;
    std::uint32_t mode = entry.mode;
    if (entry.folder) {
      // Folder entries hold no data, so only files get a compression setting.
      index = zip_dir_add(archive, entry.name.c_str(), ZIP_FL_ENC_UTF_8);
      mode |= unix_directory;
    } else {
      zip_source_t* source = zip_source_file(archive, plateforme::path_to_utf8(entry.path).c_str(), 0, -1);
      if (source == nullptr) return fail(entry.name);
      index = zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8);
      if (index < 0) {
        zip_source_free(source);
        return fail(entry.name);
      }
      // Every file is compressed with deflate at level 9, whatever its content.
      if (zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 9) != 0) {
        return fail(entry.name);
      }
      // For example, a 0755 executable gets the mode 0100755, which is then shifted into the high
      // 16 bits of the external attributes.
      mode |= unix_regular;
    }
    if (index < 0) return fail(entry.name);
    // Unix host and mode in the high half: the execute bits survive extraction.
    if (zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX, mode << 16) != 0) {
      return fail(entry.name);
    }
  }
  // libzip reads the source files while zip_close writes the archive, so an error reading a game
  // file can show up here.
  if (zip_close(archive) != 0) return fail(fill("écriture de {}", plateforme::path_to_utf8(target)));
  return {};
}

// Where each entry of the written archive lies: read back from its central
// directory and its local headers (the ZIP library does not tell).
struct Placement {
  // Offset of the entry's local header from the start of the archive.
  std::uint64_t position = 0;
  // Length of the local header with its name and extra field; the entry's data starts at position
  // + header.
  std::uint32_t header = 0;
  // Size of the stored data, taken from the central entry or from its ZIP64 extra field.
  std::uint64_t compressed = 0;
  // Compression method as the central entry records it.
  std::uint16_t method = 0;
};

// Reads size bytes starting at at as a little-endian number, the byte order of every ZIP field;
// the bytes read must lie inside bytes.
std::uint64_t little(const Bytes& bytes, std::size_t at, std::size_t size) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < size; ++i) value |= static_cast<std::uint64_t>(bytes[at + i]) << (8 * i);
  return value;
}

std::expected<std::vector<std::pair<std::string, Placement>>, std::string> read_placements(const fs::path& path) {
  auto unreadable = [&](const char* why) {
    return std::unexpected(fill("archive {} illisible : {}", plateforme::path_to_utf8(path), why));
  };
  std::ifstream in(path, std::ios::binary);
  if (!in) return unreadable("ouverture");
  in.seekg(0, std::ios::end);
  const std::uint64_t size = static_cast<std::uint64_t>(in.tellg());
  // The end record is 22 bytes plus a comment of at most 0xFFFF bytes, and it may be preceded by a
  // 20-byte ZIP64 locator and a 56-byte ZIP64 end record. Reading that much from the end of the
  // file finds them all, or the whole file is read if it is smaller.
  const std::uint64_t tail_size = std::min<std::uint64_t>(size, 22 + 0xFFFF + 20 + 56);
  Bytes tail(tail_size);
  in.seekg(static_cast<std::streamoff>(size - tail_size));
  if (!in.read(reinterpret_cast<char*>(tail.data()), static_cast<std::streamsize>(tail_size))) return unreadable("fin");
  std::size_t end_record = tail_size;
  // The search runs backwards from the last offset where a 22-byte record fits, so the signature
  // nearest the end of the file is taken.
  for (std::size_t i = tail_size >= 22 ? tail_size - 22 + 1 : 0; i-- > 0;) {
    if (little(tail, i, 4) == 0x06054b50) {
      end_record = i;
      break;
    }
  }
  if (end_record == tail_size) return unreadable("fin du répertoire central absente");
  // The entry count, the directory size and the directory offset sit at bytes 10, 12 and 16 of the
  // end record.
  std::uint64_t count = little(tail, end_record + 10, 2);
  std::uint64_t directory_size = little(tail, end_record + 12, 4);
  std::uint64_t directory_offset = little(tail, end_record + 16, 4);
  // A field filled with its maximum value means that the real value is kept in the ZIP64 end
  // record.
  if (count == 0xFFFF || directory_size == 0xFFFFFFFF || directory_offset == 0xFFFFFFFF) {
    // ZIP64: the locator just before the end record names the real record.
    if (end_record < 20 || little(tail, end_record - 20, 4) != 0x07064b50) return unreadable("ZIP64 sans localisateur");
    // Bytes 8 to 15 of the locator give the offset of the ZIP64 end record; its count, size and
    // offset sit at bytes 32, 40 and 48.
    const std::uint64_t record = little(tail, end_record - 20 + 8, 8);
    Bytes zip64(56);
    in.seekg(static_cast<std::streamoff>(record));
    if (!in.read(reinterpret_cast<char*>(zip64.data()), 56) || little(zip64, 0, 4) != 0x06064b50) {
      return unreadable("fin ZIP64");
    }
    count = little(zip64, 32, 8);
    directory_size = little(zip64, 40, 8);
    directory_offset = little(zip64, 48, 8);
  }
  // Written so that offset plus size cannot overflow; the whole directory must lie inside the
  // file.
  if (directory_offset > size || directory_size > size - directory_offset) return unreadable("répertoire central");
  Bytes directory(directory_size);
  in.seekg(static_cast<std::streamoff>(directory_offset));
  if (!in.read(reinterpret_cast<char*>(directory.data()), static_cast<std::streamsize>(directory_size))) {
    return unreadable("répertoire central");
  }
  std::vector<std::pair<std::string, Placement>> out;
  std::size_t at = 0;
  // Each central entry has a 46-byte fixed part followed by its name, extra field and comment, and
  // together these give the step to the next entry.
  for (std::uint64_t n = 0; n < count; ++n) {
    if (at + 46 > directory.size() || little(directory, at, 4) != 0x02014b50) return unreadable("entrée centrale");
    Placement placement;
    placement.method = static_cast<std::uint16_t>(little(directory, at + 10, 2));
    placement.compressed = little(directory, at + 20, 4);
    std::uint64_t uncompressed = little(directory, at + 24, 4);
    const std::size_t name_length = little(directory, at + 28, 2);
    const std::size_t extra_length = little(directory, at + 30, 2);
    const std::size_t comment_length = little(directory, at + 32, 2);
    placement.position = little(directory, at + 42, 4);
    if (at + 46 + name_length + extra_length + comment_length > directory.size()) return unreadable("entrée centrale");
    std::string name(reinterpret_cast<const char*>(directory.data() + at + 46), name_length);
    // ZIP64 extra field: the values saturated above, in that order.
    for (std::size_t e = at + 46 + name_length; e + 4 <= at + 46 + name_length + extra_length;) {
      const std::uint64_t id = little(directory, e, 2);
      const std::size_t length = little(directory, e + 2, 2);
      std::size_t v = e + 4;
      if (id == 0x0001) {
        auto next = [&](std::uint64_t& value) {
          // A field takes the next 8 bytes only when it holds 0xFFFFFFFF, and only while those
          // bytes lie within this extra field's declared length.
          if (value == 0xFFFFFFFF && v + 8 <= e + 4 + length) {
            value = little(directory, v, 8);
            v += 8;
          }
        };
        next(uncompressed);
        next(placement.compressed);
        next(placement.position);
      }
      // Any other extra field is skipped by its declared length.
      e += 4 + length;
    }
    Bytes local(30);
    in.seekg(static_cast<std::streamoff>(placement.position));
    if (!in.read(reinterpret_cast<char*>(local.data()), 30) || little(local, 0, 4) != 0x04034b50) {
      return unreadable("en-tête local");
    }
    // The local header repeats the name but may carry a different extra field than the central
    // entry, so its own lengths at bytes 26 and 28 are used. A name such as Velmora.exe (11 bytes)
    // with no extra field gives 30 + 11 = 41.
    placement.header = static_cast<std::uint32_t>(30 + little(local, 26, 2) + little(local, 28, 2));
    out.emplace_back(std::move(name), placement);
    at += 46 + name_length + extra_length + comment_length;
  }
  return out;
}

// The signed list of the files of the archive just written.
std::expected<maj::ListeFichiers, std::string> make_file_list(const std::string& version, const std::string& digest,
                                                               std::uint64_t zip_size, const fs::path& archive,
                                                               const std::vector<Entry>& entries) {
  // The placements are read from the finished archive, so the list records where the bytes
  // actually are.
  auto placements = read_placements(archive);
  if (!placements) return std::unexpected(placements.error());
  maj::ListeFichiers list;
  list.version = version;
  list.sha256Archive = digest;
  list.tailleZip = zip_size;
  std::size_t next = 0;
  // Folders are listed with a trailing '/' and have no placement.
  for (const Entry& entry : entries) {
    if (entry.folder) {
      list.dossiers.push_back(entry.name + "/");
      continue;
    }
    // The entries were added in this order; their names say so too.
    while (next < placements->size() && (*placements)[next].first != entry.name) ++next;
    if (next == placements->size()) return std::unexpected(fill("entrée absente de l'archive : {}", entry.name));
    const Placement& placement = (*placements)[next].second;
    // Each file's digest is computed again from the game folder, not from the archive.
    auto file_digest = sha256_of_file(entry.path);
    if (!file_digest) return std::unexpected(file_digest.error());
    // The executable flag is set when any of the owner, group or other execute bits is on.
    list.fichiers.push_back(maj::EntreeFichier{entry.name, entry.size, *file_digest, placement.position,
                                               placement.header, placement.compressed, placement.method,
                                               (entry.mode & 0111) != 0});
  }
  return list;
}

// A missing or unreadable previous version.json, or one with no launcher entry, gives nothing, and
// the new manifest then has no launcher.
std::optional<maj::InfoLauncher> earlier_launcher_entry(const fs::path& manifest_path) {
  std::ifstream in(manifest_path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto earlier = maj::read_manifest(text);
  if (!earlier) return std::nullopt;
  return earlier->launcher;
}

}  // namespace

std::expected<PublishReport, std::string> publish(const PublishOptions& options) {
  // The trimmed text is what is signed and written into the manifest and the file list; the parsed
  // version names the archive and list files.
  const std::string version_text = commun::trim(options.version);
  auto version = maj::parse_version(version_text);
  if (!version) return std::unexpected(version.error());
  // The minimum version is only checked to parse; the manifest keeps the option's text as it was
  // given.
  if (options.minimum_version && !maj::parse_version(*options.minimum_version)) {
    return std::unexpected(maj::parse_version(*options.minimum_version).error());
  }
  // A launcher without a version is refused, and so is a version without a launcher.
  if (options.launcher.has_value() != options.launcher_version.has_value()) {
    return std::unexpected(std::string("--launcher et --version-launcher vont ensemble"));
  }
  std::optional<maj::VersionNumber> launcher_version;
  if (options.launcher_version) {
    auto parsed = maj::parse_version(*options.launcher_version);
    if (!parsed) return std::unexpected(parsed.error());
    launcher_version = *parsed;
  }

  // The key is read before anything is created, so a bad key leaves the output folder unchanged.
  auto key = read_private_key(options.key);
  if (!key) return std::unexpected(key.error());

  std::error_code error;
  if (!fs::is_directory(options.game, error)) {
    return std::unexpected(fill("dossier du jeu introuvable : {}", plateforme::path_to_utf8(options.game)));
  }
  // Nothing is published unless the game folder holds Velmora.exe at its root.
  if (!fs::is_regular_file(options.game / "Velmora.exe", error)) {
    return std::unexpected(fill("Velmora.exe absent à la racine de {}", plateforme::path_to_utf8(options.game)));
  }
  auto entries = list_game(options.game);
  if (!entries) return std::unexpected(entries.error());

  fs::create_directories(options.output, error);
  if (error) return std::unexpected(fill("dossier de sortie impossible : {} : {}", plateforme::path_to_utf8(options.output), error.message()));

  PublishReport report;
  const std::string archive_name = fill("client-{}.zip", version->text());
  report.archive = options.output / archive_name;
  // The archive is built, hashed and sized under its .tmp name and renamed only afterwards, so the
  // final name never points at a half-written archive. If writing fails, the .tmp is removed.
  const fs::path partial = fs::path(report.archive) += ".tmp";
  if (auto written = write_archive(partial, *entries); !written) {
    fs::remove(partial, error);
    return std::unexpected(written.error());
  }
  auto digest = sha256_of_file(partial);
  if (!digest) return std::unexpected(digest.error());
  const std::uint64_t zip_size = fs::file_size(partial, error);
  if (error) return std::unexpected(fill("taille de {} illisible : {}", plateforme::path_to_utf8(partial), error.message()));
  fs::rename(partial, report.archive, error);
  if (error) return std::unexpected(fill("renommage impossible : {} : {}", plateforme::path_to_utf8(report.archive), error.message()));

  std::uint64_t extracted = 0;
  // The extracted size counts file bytes only; folders add 0.
  for (const Entry& entry : *entries) extracted += entry.size;

  // The client signature covers the text client_signed_text builds from the version text and the
  // archive digest.
  auto client_signature = sign_text(key->get(), maj::client_signed_text(version_text, *digest));
  if (!client_signature) return std::unexpected(client_signature.error());

  maj::Manifeste& m = report.manifest;
  m.version = version_text;
  // The manifest names the archive by its file name only.
  m.url = archive_name;
  m.sha256 = *digest;
  m.signature = *client_signature;
  m.taille = extracted;
  m.tailleZip = zip_size;
  m.versionMinimale = options.minimum_version;

  if (!options.without_list) {
    // The list is read from the renamed archive, which is the very file that was just hashed.
    auto list = make_file_list(version_text, *digest, zip_size, report.archive, *entries);
    if (!list) return std::unexpected(list.error());
    const std::string list_text = maj::file_list_text(*list);
    // The signature covers the list's own digest, and the manifest records the list's name, its
    // digest and the signature.
    const std::string list_digest = maj::sha256_hex_of(list_text);
    auto list_signature = sign_text(key->get(), maj::file_list_signed_text(version_text, list_digest));
    if (!list_signature) return std::unexpected(list_signature.error());
    report.file_list = options.output / maj::file_list_name(*version);
    if (auto written = write_text_replacing(*report.file_list, list_text); !written) return std::unexpected(written.error());
    m.fichiers = maj::file_list_name(*version);
    m.sha256Fichiers = list_digest;
    m.signatureFichiers = *list_signature;
  } else {
    // A list left by an earlier publication of this version would no longer
    // describe the archive.
    std::error_code removed;
    // A missing list is not an error: the error code is collected and ignored.
    fs::remove(options.output / maj::file_list_name(*version), removed);
  }

  report.manifest_path = options.output / "version.json";
  if (options.launcher) {
    auto bytes = read_bytes(*options.launcher);
    if (!bytes) return std::unexpected(bytes.error());
    unsigned char raw[EVP_MAX_MD_SIZE];
    unsigned int raw_length = 0;
    // The launcher gets two signatures: one over its raw bytes, and one over its version text with
    // this digest.
    if (EVP_Digest(bytes->data(), bytes->size(), raw, &raw_length, EVP_sha256(), nullptr) != 1) {
      return std::unexpected(std::string("SHA-256 indisponible (OpenSSL)"));
    }
    const std::string launcher_digest = hex(raw, raw_length);
    auto over_bytes = sign(key->get(), bytes->data(), bytes->size());
    if (!over_bytes) return std::unexpected(over_bytes.error());
    const std::string launcher_version_text = commun::trim(*options.launcher_version);
    auto over_version = sign_text(key->get(), maj::launcher_signed_text(launcher_version_text, launcher_digest));
    if (!over_version) return std::unexpected(over_version.error());

    // Named from the parsed launcher version and the source file's extension; an existing file of
    // that name is overwritten.
    const std::string name = fill("launcher-{}{}", launcher_version->text(), plateforme::path_to_utf8(options.launcher->extension()));
    report.launcher = options.output / name;
    fs::copy_file(*options.launcher, *report.launcher, fs::copy_options::overwrite_existing, error);
    if (error) return std::unexpected(fill("copie du launcher impossible : {}", error.message()));
    m.launcher = maj::InfoLauncher{launcher_version_text, name, launcher_digest, *over_bytes, *over_version,
                                   std::nullopt};
  } else if (auto earlier = earlier_launcher_entry(report.manifest_path)) {
    m.launcher = std::move(*earlier);
    report.launcher_kept = true;
  }

  // Written last, with a trailing newline, so the manifest names only files that are already in
  // place.
  if (auto written = write_text_replacing(report.manifest_path, maj::manifest_text(m) + "\n"); !written) {
    return std::unexpected(written.error());
  }
  return report;
}

// --sans-liste is the only option without a value. Every other option takes the next argument, and
// an option given twice keeps its last value.
std::expected<PublishOptions, std::string> read_arguments(const std::vector<std::string>& arguments) {
  PublishOptions options;
  bool has_key = false, has_game = false, has_version = false, has_output = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& name = arguments[i];
    if (name == "--sans-liste") {
      options.without_list = true;
      continue;
    }
    if (i + 1 >= arguments.size()) return std::unexpected(fill("valeur manquante après {}", name));
    const std::string& value = arguments[++i];
    if (name == "--cle") {
      // The comma operator stores the value and marks the option as seen in one statement.
      options.key = value, has_key = true;
    } else if (name == "--jeu") {
      options.game = value, has_game = true;
    } else if (name == "--version") {
      options.version = value, has_version = true;
    } else if (name == "--sortie") {
      options.output = value, has_output = true;
    } else if (name == "--version-minimale") {
      options.minimum_version = value;
    } else if (name == "--launcher") {
      options.launcher = fs::path(value);
    } else if (name == "--version-launcher") {
      options.launcher_version = value;
    } else {
      return std::unexpected(fill("option inconnue : {}", name));
    }
  }
  // Only these four options are required; the minimum version and the launcher options stay empty
  // when absent.
  if (!has_key || !has_game || !has_version || !has_output) {
    return std::unexpected(std::string("--cle, --jeu, --version et --sortie sont obligatoires"));
  }
  return options;
}

}  // namespace publier
