// vmr-bench-maj: one run of one installation step of the launcher, for the
// benchmark script to time against a reference tool.
//
//   telecharger ADRESSE FICHIER SHA256          download_archive from zero
//   reprendre ADRESSE FICHIER SHA256 OCTETS     cut FICHIER to OCTETS, then
//                                               download_archive resumes it
//                                               (re-hash of what is on disk)
//   extraire ARCHIVE DOSSIER                    extract_archive
//   extraire-tampon ARCHIVE DOSSIER OCTETS      the same loop with another copy
//                                               buffer, to see what the
//                                               extraction's 8 KiB costs
//   telecharger-variante ADRESSE FICHIER SHA256 [ecriture-continue]
//                        [hachage-parallele]    a prototype of the download
//                                               loop (from zero only) with the
//                                               changes proposed for it, to
//                                               measure what each one gains
//
// Exit code 0 on success; the failure's detail on stderr otherwise.
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "maj/erreurs.hpp"
#include "maj/extraction.hpp"
#include "maj/telechargement.hpp"
#include "net/net.hpp"

namespace fs = std::filesystem;

namespace {

int report(const maj::UpdateError& error) {
  std::fprintf(stderr, "échec : %s\n", maj::update_error_detail(error).c_str());
  return 1;
}

int download(const std::string& address, const fs::path& partial, const std::string& digest) {
  net::HttpClient client = net::make_service_client();
  std::atomic<bool> pause{false};
  std::int64_t throttle = -1;
  maj::DownloadJob job{address, partial, digest, std::nullopt};
  auto done = maj::download_archive(client, job, pause, throttle, {});
  return done ? 0 : report(done.error());
}

// The bench-only variant of the extraction: same library calls, same order,
// a copy buffer of the given size. It does not check entry names: it only
// ever reads the benchmark's own archive.
int extract_with_buffer(const fs::path& archive_path, const fs::path& staging, std::size_t buffer_size) {
  int code = 0;
  zip_t* archive = zip_open(archive_path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
  if (archive == nullptr) {
    std::fprintf(stderr, "zip illisible (%d)\n", code);
    return 1;
  }
  std::vector<char> buffer(buffer_size);
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  fs::create_directories(staging);
  int result = 0;
  for (zip_int64_t i = 0; i < count && result == 0; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    const std::string name = zip_get_name(archive, index, 0);
    const fs::path target = staging / name;
    if (name.ends_with('/')) {
      fs::create_directories(target);
      continue;
    }
    fs::create_directories(target.parent_path());
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    zip_file_get_external_attributes(archive, index, 0, &system, &attributes);
    std::FILE* out = std::fopen(target.c_str(), "wb");
    zip_file_t* in = zip_fopen_index(archive, index, 0);
    if (out == nullptr || in == nullptr) {
      std::fprintf(stderr, "extraction de %s impossible\n", name.c_str());
      result = 1;
    }
    while (result == 0) {
      const zip_int64_t n = zip_fread(in, buffer.data(), buffer.size());
      if (n < 0) result = 1;
      if (n <= 0) break;
      if (std::fwrite(buffer.data(), 1, static_cast<std::size_t>(n), out) != static_cast<std::size_t>(n)) result = 1;
    }
    if (in != nullptr) zip_fclose(in);
    if (out != nullptr && std::fclose(out) != 0) result = 1;
    if (const std::uint32_t exec = (attributes >> 16) & 0111; exec != 0 && result == 0) {
      fs::permissions(target, static_cast<fs::perms>(exec), fs::perm_options::add);
    }
  }
  zip_discard(archive);
  return result;
}

// The download loop of download_archive reduced to a first attempt (same
// client, same 64 KiB reads, unbuffered writes, fsync at the end), with two
// optional changes:
// - ecriture-continue: every 8 MiB written, ask the kernel to start writing
//   them to disk (sync_file_range), so that the final fsync only waits for
//   the tail instead of the whole archive;
// - hachage-parallele: the SHA-256 runs on a second thread over the blocks
//   already written, so that hashing overlaps the network and the disk.
int download_variant(const std::string& address, const fs::path& partial, const std::string& digest,
                     bool continuous_writeback, bool parallel_hash) {
  constexpr std::size_t block = 64 * 1024;
  constexpr std::size_t blocks_in_flight = 16;
  constexpr off_t writeback_step = 8 << 20;

  net::HttpClient client = net::make_service_client();
  auto answer = client.send(net::get_request(address));
  if (!answer || answer->status() != 200) {
    std::fprintf(stderr, "échec de la requête\n");
    return 1;
  }
  const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return 1;

  EVP_MD_CTX* context = EVP_MD_CTX_new();
  EVP_DigestInit_ex(context, EVP_sha256(), nullptr);

  // Blocks go from free -> written (waiting for the hash) -> free again.
  std::vector<std::vector<char>> blocks(parallel_hash ? blocks_in_flight : 1, std::vector<char>(block));
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::pair<std::size_t, std::size_t>> to_hash;  // block index, length
  std::deque<std::size_t> free_blocks;
  for (std::size_t i = 0; i < blocks.size(); ++i) free_blocks.push_back(i);
  bool finished = false;
  std::thread hasher;
  if (parallel_hash) {
    hasher = std::thread([&] {
      for (;;) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return !to_hash.empty() || finished; });
        if (to_hash.empty()) return;
        auto [index, length] = to_hash.front();
        to_hash.pop_front();
        lock.unlock();
        EVP_DigestUpdate(context, blocks[index].data(), length);
        lock.lock();
        free_blocks.push_back(index);
        changed.notify_all();
      }
    });
  }

  int result = 0;
  off_t written = 0, flushed = 0;
  for (;;) {
    std::size_t index = 0;
    {
      std::unique_lock lock(mutex);
      changed.wait(lock, [&] { return !free_blocks.empty(); });
      index = free_blocks.front();
      free_blocks.pop_front();
    }
    auto read = answer->read(blocks[index]);
    if (!read || *read == 0) {
      if (!read) result = 1;
      break;
    }
    if (!parallel_hash) EVP_DigestUpdate(context, blocks[index].data(), *read);
    if (::write(fd, blocks[index].data(), *read) != static_cast<ssize_t>(*read)) {
      result = 1;
      break;
    }
    written += static_cast<off_t>(*read);
    if (continuous_writeback && written - flushed >= writeback_step) {
      ::sync_file_range(fd, flushed, written - flushed, SYNC_FILE_RANGE_WRITE);
      flushed = written;
    }
    std::lock_guard lock(mutex);
    if (parallel_hash) to_hash.emplace_back(index, *read);
    else free_blocks.push_back(index);
    changed.notify_all();
  }
  {
    std::lock_guard lock(mutex);
    finished = true;
    changed.notify_all();
  }
  if (hasher.joinable()) hasher.join();
  if (::fsync(fd) != 0) result = 1;
  ::close(fd);

  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_DigestFinal_ex(context, out, &size);
  EVP_MD_CTX_free(context);
  std::string hex;
  for (unsigned int i = 0; i < size; ++i) {
    static constexpr char digits[] = "0123456789abcdef";
    hex.push_back(digits[out[i] >> 4]);
    hex.push_back(digits[out[i] & 0x0F]);
  }
  if (result == 0 && hex != digest) {
    std::fprintf(stderr, "empreinte incorrecte : %s\n", hex.c_str());
    result = 1;
  }
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> a(argv + 1, argv + argc);
  // The script deletes earlier outputs before starting the clock, as it does
  // for the reference tools.
  if (a.size() == 4 && a[0] == "telecharger") {
    return download(a[1], a[2], a[3]);
  }
  if (a.size() == 5 && a[0] == "reprendre") {
    const auto offset = static_cast<off_t>(std::stoull(a[4]));
    struct stat info {};
    if (::stat(a[2].c_str(), &info) != 0 || info.st_size < offset || ::truncate(a[2].c_str(), offset) != 0) {
      std::fprintf(stderr, "%s : fichier partiel trop court ou absent\n", a[2].c_str());
      return 1;
    }
    return download(a[1], a[2], a[3]);
  }
  if (a.size() == 3 && a[0] == "extraire") {
    auto done = maj::extract_archive(a[1], a[2]);
    return done ? 0 : report(done.error());
  }
  if (a.size() == 4 && a[0] == "extraire-tampon") {
    return extract_with_buffer(a[1], a[2], std::stoul(a[3]));
  }
  if (a.size() >= 4 && a.size() <= 6 && a[0] == "telecharger-variante") {
    bool continuous = false, parallel = false;
    for (std::size_t i = 4; i < a.size(); ++i) {
      if (a[i] == "ecriture-continue") continuous = true;
      else if (a[i] == "hachage-parallele") parallel = true;
      else return 2;
    }
    return download_variant(a[1], a[2], a[3], continuous, parallel);
  }
  std::fprintf(stderr,
               "vmr-bench-maj telecharger ADRESSE FICHIER SHA256\n"
               "vmr-bench-maj telecharger-variante ADRESSE FICHIER SHA256 [ecriture-continue] [hachage-parallele]\n"
               "vmr-bench-maj reprendre ADRESSE FICHIER SHA256 OCTETS\n"
               "vmr-bench-maj extraire ARCHIVE DOSSIER\n"
               "vmr-bench-maj extraire-tampon ARCHIVE DOSSIER OCTETS\n");
  return 2;
}
