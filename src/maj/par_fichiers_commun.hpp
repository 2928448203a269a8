#pragma once
// What the files of the update by files share: the digest of a file, the
// paths and keys of a list's entries, folders made without going through a
// link, and the two kinds of fetch failure. Inside the maj module only.
#include <openssl/evp.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "maj/par_fichiers.hpp"

namespace maj::by_files {

inline constexpr std::size_t list_limit = 64 * 1048576;
inline constexpr std::size_t read_size = 64 * 1024;
inline constexpr std::size_t requests_in_flight = 4;
inline constexpr const char* beside_suffix = temporary_suffixes[0];
inline constexpr const char* copy_suffix = temporary_suffixes[1];

std::error_code last_errno();
// A fault of the road (the caller goes back to the full archive), or an
// ordinary update error.
FetchError road(std::string reason);
FetchError plain(UpdateError error);

struct Sha256 {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context{EVP_MD_CTX_new(), &EVP_MD_CTX_free};
  Sha256() {
    if (context) EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr);
  }
  void add(const void* data, std::size_t size) { EVP_DigestUpdate(context.get(), data, size); }
  std::string hex();
};

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Size and SHA-256 of a file on disk; none when it cannot be read.
struct Hashed {
  std::uint64_t size = 0;
  std::string digest;
};
std::optional<Hashed> hash_file(const fs::path& path, const std::atomic<bool>* pause,
                                const std::function<void(std::uint64_t)>& on_bytes = {});
bool file_matches(const fs::path& path, const EntreeFichier& entry, const std::atomic<bool>* pause,
                  const std::function<void(std::uint64_t)>& on_bytes = {});

// An entry's path under `folder` (empty when refused), and its key as a
// case-blind file system compares it.
fs::path path_of(const fs::path& folder, const std::string& name);
std::string key_of(const std::string& name);

std::error_code create_folders(const fs::path& folder);
// The folders down to `folder`, none of them a link below `root`: looked at
// before (nothing made through a link) and after (nothing swapped meanwhile).
std::error_code create_real_folders(const fs::path& root, const fs::path& folder);

// Where an entry cut off part-way resumes: a deflate block boundary (or any
// byte of a stored entry), kept in a small record beside the received file.
// `out` is the inflated bytes before it; the received file may hold more,
// which the resumed inflation reproduces and skips.
struct Checkpoint {
  std::uint64_t in = 0;   // bytes of the entry's compressed data consumed
  unsigned bits = 0;      // bits of the byte before `in` not yet used
  unsigned byte = 0;      // that byte
  std::uint64_t out = 0;  // inflated bytes at that point
  bool operator==(const Checkpoint&) const = default;
};
inline constexpr const char* resume_suffix = temporary_suffixes[2];
std::string checkpoint_text(const EntreeFichier& entry, const Checkpoint& checkpoint);
// Strict reading; none unless it names this very entry (digest, place and
// sizes) with coherent figures.
std::optional<Checkpoint> parse_checkpoint(std::string_view text, const EntreeFichier& entry);
// The record beside `target`, when it still fits the received file there.
std::optional<Checkpoint> read_checkpoint(const fs::path& target, const EntreeFichier& entry);
std::error_code write_checkpoint(const fs::path& target, const EntreeFichier& entry, const Checkpoint& checkpoint);
void drop_checkpoint(const fs::path& target);

}  // namespace maj::by_files
