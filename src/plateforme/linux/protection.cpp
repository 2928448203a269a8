// User-data protection on Linux: ChaCha20-Poly1305 under a per-user key kept
// in a file only this user can read, outside the launcher's data folder. The
// caller's entropy is the associated data, so a blob opens only with it, and
// only for the user whose key sealed it. Also the private folder and file
// helpers the handoff uses.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>

#include "plateforme/plateforme.hpp"

namespace plateforme {

namespace {

// A blob is laid out as these 4 magic bytes, a 12-byte nonce, the ciphertext (as long as the data)
// and a 16-byte tag; 10 bytes of data give a 4 + 12 + 10 + 16 = 42-byte blob.
constexpr std::size_t key_size = 32;
constexpr std::size_t nonce_size = 12;
constexpr std::size_t tag_size = 16;
constexpr std::array<unsigned char, 4> blob_magic{'V', 'M', 'P', '1'};

std::string errno_text(int error) { return std::error_code(error, std::generic_category()).message(); }

// Holds the key and wipes it when it goes out of scope, so no copy lingers on the stack after any
// return path.
struct Key {
  std::array<unsigned char, key_size> bytes{};
  ~Key() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

// XDG_CONFIG_HOME counts only when set, non-empty and absolute; otherwise HOME/.config is used,
// and with neither the call fails.
std::expected<fs::path, std::string> key_folder() {
  if (auto xdg = environment_variable("XDG_CONFIG_HOME"); xdg && !xdg->empty() && fs::path(*xdg).is_absolute()) {
    return fs::path(*xdg) / "velmora-protection";
  }
  if (auto home = environment_variable("HOME"); home && !home->empty()) {
    return fs::path(*home) / ".config" / "velmora-protection";
  }
  return std::unexpected(std::string("aucun dossier de configuration (HOME absent)"));
}

// A folder of ours, closed to everyone else.
std::error_code ensure_private_folder(const fs::path& folder) {
  std::error_code error;
  // The parents are made with default permissions; only the last folder itself is made private
  // below.
  if (folder.has_parent_path()) fs::create_directories(folder.parent_path(), error);
  if (error) return error;
  // An existing entry is accepted here and judged by the checks that follow.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return {errno, std::generic_category()};
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return {errno, std::generic_category()};
  if (!S_ISDIR(st.st_mode)) return std::make_error_code(std::errc::not_a_directory);
  // The folder must belong to the real user id, and any group or other bits are then removed.
  if (st.st_uid != ::getuid()) return std::make_error_code(std::errc::permission_denied);
  if ((st.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0) return {errno, std::generic_category()};
  return {};
}

// The key file must be a regular file of the real user and exactly 32 bytes long; loose permission
// bits are tightened, with the outcome of that fchmod not checked.
std::expected<void, std::string> read_key_file(int fd, Key& key) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::unexpected(errno_text(errno));
  if (!S_ISREG(st.st_mode) || st.st_uid != ::getuid()) {
    return std::unexpected(std::string("clé de protection d'un autre utilisateur"));
  }
  if (st.st_size != static_cast<off_t>(key_size)) return std::unexpected(std::string("clé de protection abîmée"));
  if ((st.st_mode & 077) != 0) ::fchmod(fd, 0600);
  std::size_t done = 0;
  while (done < key_size) {
    ssize_t n = ::read(fd, key.bytes.data() + done, key_size - done);
    if (n < 0 && errno == EINTR) continue;
    // A zero read before 32 bytes means the file is shorter than the size just checked, so it
    // counts as unreadable.
    if (n <= 0) return std::unexpected(std::string("clé de protection illisible"));
    done += static_cast<std::size_t>(n);
  }
  return {};
}

std::expected<void, std::string> open_key(const fs::path& path, Key& key) {
  // O_NOFOLLOW makes the open fail when a link stands at the key's name.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::unexpected(errno_text(errno));
  auto read = read_key_file(fd, key);
  ::close(fd);
  return read;
}

// The user's key; made on first use when `create` is set. A new key is
// written to a temporary file and linked into place, so that a reader never
// sees half a key and two writers end up sharing one.
std::expected<void, std::string> load_key(bool create, Key& key) {
  auto folder = key_folder();
  if (!folder) return std::unexpected(folder.error());
  if (std::error_code error = ensure_private_folder(*folder)) {
    return std::unexpected("dossier de la clé : " + error.message());
  }
  const fs::path path = *folder / "cle";
  // With `create` set, a failed open falls through to making a key; if a damaged key still stands,
  // the link below meets EEXIST and the reopen returns that key's error.
  if (::access(path.c_str(), F_OK) == 0 || !create) {
    auto opened = open_key(path, key);
    if (!opened && !create) return std::unexpected("clé de protection : " + opened.error());
    if (opened) return {};
  }

  Key fresh;
  if (!random_bytes(fresh.bytes)) return std::unexpected(std::string("tirage de la clé impossible"));
  // mkstemp replaces the XXXXXX with a unique suffix and creates the file, so concurrent writers
  // never share a temporary.
  std::string temp = (*folder / "cle.XXXXXX").string();
  int fd = ::mkstemp(temp.data());
  if (fd < 0) return std::unexpected("clé de protection : " + errno_text(errno));
  ::fchmod(fd, 0600);
  bool written = ::write(fd, fresh.bytes.data(), key_size) == static_cast<ssize_t>(key_size) && ::fsync(fd) == 0;
  ::close(fd);
  // Unlike a rename, link refuses an existing name with EEXIST, so the first key linked wins;
  // errno is saved before unlink can change it.
  int linked = written ? ::link(temp.c_str(), path.c_str()) : -1;
  int link_error = errno;
  ::unlink(temp.c_str());
  if (!written) return std::unexpected(std::string("clé de protection : écriture impossible"));
  if (linked != 0 && link_error != EEXIST) return std::unexpected("clé de protection : " + errno_text(link_error));
  auto opened = open_key(path, key);  // ours, or the one another process linked first
  if (!opened) return std::unexpected("clé de protection : " + opened.error());
  return {};
}

// Frees the context on every return; a null context from a failed allocation is caught at the
// start of the cipher chain.
struct CipherContext {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  ~CipherContext() { EVP_CIPHER_CTX_free(ctx); }
};

// OpenSSL's update calls take int lengths, so larger spans are refused up front.
bool fits_int(std::size_t n) { return n <= static_cast<std::size_t>(INT_MAX); }

}  // namespace

std::expected<Bytes, std::string> protect_for_user(std::span<const unsigned char> data,
                                                   std::span<const unsigned char> entropy) {
  if (!fits_int(data.size()) || !fits_int(entropy.size())) return std::unexpected(std::string("données trop grandes"));
  Key key;
  if (auto loaded = load_key(true, key); !loaded) return std::unexpected(loaded.error());

  Bytes blob(blob_magic.size() + nonce_size + data.size() + tag_size);
  std::memcpy(blob.data(), blob_magic.data(), blob_magic.size());
  unsigned char* nonce = blob.data() + blob_magic.size();
  unsigned char* out = nonce + nonce_size;
  // A fresh random nonce is drawn for each blob, stored beside the ciphertext for opening.
  if (!random_bytes(std::span(nonce, nonce_size))) return std::unexpected(std::string("tirage aléatoire impossible"));

  CipherContext c;
  int n = 0;
  // The entropy goes in as associated data (null output) and is skipped when empty; the stream
  // cipher yields exactly as many bytes as it reads, which is checked, and the tag is appended
  // right after the ciphertext.
  bool ok = c.ctx != nullptr &&
            EVP_EncryptInit_ex(c.ctx, EVP_chacha20_poly1305(), nullptr, key.bytes.data(), nonce) == 1 &&
            (entropy.empty() ||
             EVP_EncryptUpdate(c.ctx, nullptr, &n, entropy.data(), static_cast<int>(entropy.size())) == 1) &&
            EVP_EncryptUpdate(c.ctx, out, &n, data.data(), static_cast<int>(data.size())) == 1 &&
            static_cast<std::size_t>(n) == data.size() && EVP_EncryptFinal_ex(c.ctx, out + n, &n) == 1 &&
            EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_AEAD_GET_TAG, tag_size, out + data.size()) == 1;
  if (!ok) return std::unexpected(std::string("chiffrement impossible"));
  return blob;
}

std::expected<Bytes, std::string> unprotect_for_user(std::span<const unsigned char> blob,
                                                     std::span<const unsigned char> entropy) {
  const std::size_t overhead = blob_magic.size() + nonce_size + tag_size;
  // Anything shorter than the 32-byte overhead, or without the magic, is refused before any key is
  // read.
  if (blob.size() < overhead || std::memcmp(blob.data(), blob_magic.data(), blob_magic.size()) != 0 ||
      !fits_int(blob.size()) || !fits_int(entropy.size())) {
    return std::unexpected(std::string("données protégées non reconnues"));
  }
  Key key;
  // Opening never creates a key: with no key file, it fails.
  if (auto loaded = load_key(false, key); !loaded) return std::unexpected(loaded.error());

  const unsigned char* nonce = blob.data() + blob_magic.size();
  const unsigned char* sealed = nonce + nonce_size;
  // For a 42-byte blob this gives 42 - 32 = 10 bytes of ciphertext, the tag being the final 16.
  const std::size_t sealed_size = blob.size() - overhead;
  std::array<unsigned char, tag_size> tag{};
  std::memcpy(tag.data(), sealed + sealed_size, tag_size);

  Bytes clear(sealed_size);
  CipherContext c;
  int n = 0;
  int final_n = 0;
  // The tag is set before Final, which fails on any mismatch of key, nonce, ciphertext or entropy;
  // entropy given at sealing must be given identically here, and empty stays empty.
  bool ok = c.ctx != nullptr &&
            EVP_DecryptInit_ex(c.ctx, EVP_chacha20_poly1305(), nullptr, key.bytes.data(), nonce) == 1 &&
            (entropy.empty() ||
             EVP_DecryptUpdate(c.ctx, nullptr, &n, entropy.data(), static_cast<int>(entropy.size())) == 1) &&
            EVP_DecryptUpdate(c.ctx, clear.data(), &n, sealed, static_cast<int>(sealed_size)) == 1 &&
            EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_AEAD_SET_TAG, tag_size, tag.data()) == 1 &&
            EVP_DecryptFinal_ex(c.ctx, clear.data() + n, &final_n) == 1;
  if (!ok) {
    // Bytes already decrypted into `clear` are wiped before the failure is returned.
    OPENSSL_cleanse(clear.data(), clear.size());
    return std::unexpected(std::string("données protégées abîmées ou d'un autre utilisateur"));
  }
  return clear;
}

std::error_code create_private_folder(const fs::path& folder) { return ensure_private_folder(folder); }

std::error_code write_new_private_file(const fs::path& path, std::span<const unsigned char> bytes) {
  // O_EXCL fails when anything, a link included, already has the name; the file is created
  // readable by its owner only.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return {errno, std::generic_category()};
  std::size_t done = 0;
  std::error_code error;
  // Retries on EINTR and continues after short writes; a zero-byte write is reported as an I/O
  // error.
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = n < 0 ? std::error_code(errno, std::generic_category()) : std::make_error_code(std::errc::io_error);
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  // A close error is reported only when no write error came first, and any error removes the
  // partial file.
  if (::close(fd) != 0 && !error) error = {errno, std::generic_category()};
  if (error) ::unlink(path.c_str());  // never leave half a file behind
  return error;
}

}  // namespace plateforme
