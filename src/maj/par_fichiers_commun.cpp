/*
 * Helpers shared by the update-by-files code: a SHA-256 digest through OpenSSL, a file on disk
 * checked against a list entry, an entry's name turned into a path or a case-folded key, and
 * folders made with retries while checking that none below a root is a link. road and plain build
 * the two kinds of FetchError the fetch code returns; only road sets the flag that sends the
 * caller back to the full archive.
 */
#include "maj/par_fichiers_commun.hpp"

#include <algorithm>
#include <cerrno>

#include "commun/utf8.hpp"
#include "maj/acces_fichiers.hpp"
#include "maj/extraction.hpp"
#include "plateforme/plateforme.hpp"

namespace maj::by_files {

// A C stream call can fail without setting errno; EIO is used then, so the caller never gets an
// empty error code.
std::error_code last_errno() { return {errno != 0 ? errno : EIO, std::generic_category()}; }

// archive_gone keeps its default false here; fetch_span sets it itself on a 404 or 410.
FetchError road(std::string reason) { return FetchError{true, UpdateError{UpdateErrorKind::invalid_update, std::move(reason)}}; }
FetchError plain(UpdateError error) { return FetchError{false, std::move(error)}; }

std::string Sha256::hex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  // EVP_DigestFinal_ex finishes the context, so hex gives the digest once per object: 32 bytes for
  // SHA-256, written as 64 lowercase hex characters, high half of each byte first (0xA3 gives
  // "a3").
  EVP_DigestFinal_ex(context.get(), digest, &size);
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < size; ++i) {
    out += digits[digest[i] >> 4];
    out += digits[digest[i] & 0x0F];
  }
  return out;
}

std::optional<Hashed> hash_file(const fs::path& path, const std::atomic<bool>* pause,
                                const std::function<void(std::uint64_t)>& on_bytes) {
  auto opened = plateforme::open_file_no_follow(path, "rb");
  if (!opened) return std::nullopt;
  File in(*opened);
  Sha256 hash;
  Hashed out;
  std::vector<char> buffer(read_size);
  for (;;) {
    // The pause is looked at before each read of read_size bytes; a pause gives none, the same as
    // an unreadable file.
    if (pause != nullptr && pause->load()) return std::nullopt;
    const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), in.get());
    if (n > 0) {
      hash.add(buffer.data(), n);
      out.size += n;
      if (on_bytes) on_bytes(n);
    }
    // A short read means end of file or an error; ferror tells them apart.
    if (n < buffer.size()) {
      if (std::ferror(in.get())) return std::nullopt;
      break;
    }
  }
  out.digest = hash.hex();
  return out;
}

bool file_matches(const fs::path& path, const EntreeFichier& entry, const std::atomic<bool>* pause,
                  const std::function<void(std::uint64_t)>& on_bytes) {
  std::error_code error;
  const auto status = fs::symlink_status(path, error);
  // The cheap checks come first: a link, a non-regular file or a size that differs from the list
  // fails without reading the file.
  if (error || !fs::is_regular_file(status) || fs::file_size(path, error) != entry.taille || error) return false;
  auto hashed = hash_file(path, pause, on_bytes);
  return hashed && hashed->size == entry.taille && hashed->digest == entry.sha256;
}

fs::path path_of(const fs::path& folder, const std::string& name) {
  std::string slashed = name;
  // Backslashes become slashes before entry_relative_path judges the name, so "a\b.txt" and
  // "a/b.txt" give the same path; a refused name gives an empty path.
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  auto relative = entry_relative_path(slashed);
  return relative ? folder / *relative : fs::path();
}

std::string key_of(const std::string& name) {
  std::string slashed = name;
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  auto relative = entry_relative_path(slashed);
  // Names that differ only by case give one key once folded; a refused name gives an empty key.
  return relative ? commun::fold_name_case(plateforme::path_to_utf8(relative->generic_string<fs::path::value_type>()))
                  : std::string();
}

std::error_code create_folders(const fs::path& folder) {
  return with_file_retries([&]() -> std::error_code {
    std::error_code error;
    fs::create_directories(folder, error);
    return error;
  });
}

std::error_code create_real_folders(const fs::path& root, const fs::path& folder) {
  // The check runs before creating, so nothing is made through a link, and again after, to catch a
  // link swapped in meanwhile.
  if (auto linked = check_no_link_below(root, folder)) return linked;
  if (auto error = create_folders(folder)) return error;
  return check_no_link_below(root, folder);
}

}  // namespace maj::by_files
