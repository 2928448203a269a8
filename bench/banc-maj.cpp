// vmr-bench-maj: one run of one installation step of the launcher, for the
// benchmark script to time against a reference tool.
//
//   telecharger ADRESSE FICHIER SHA256          download_archive from zero
//   reprendre ADRESSE FICHIER SHA256 OCTETS     cut FICHIER to OCTETS, then
//                                               download_archive resumes it
//                                               (re-hash of what is on disk)
//   extraire ARCHIVE DOSSIER                    extract_archive
//   installer ARCHIVE DOSSIER_JEU               install_archive: extraction,
//                                               push to the disk, marker,
//                                               rename (takes the archive: give
//                                               it a link)
//   extraire-tampon ARCHIVE DOSSIER OCTETS      the same loop with another copy
//                                               buffer, to see what the
//                                               extraction's 8 KiB costs
//   copier SOURCE DESTINATION                   copy_tree, the copy of a move
//                                               across volumes
//
// Exit code 0 on success; the failure's detail on stderr otherwise.
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "maj/deplacement.hpp"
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
  if (a.size() == 3 && a[0] == "copier") {
    auto done = maj::copy_tree(a[1], a[2]);
    return done ? 0 : report(done.error());
  }
  if (a.size() == 3 && a[0] == "installer") {
    auto done = maj::install_archive(a[2], maj::VersionNumber{1, 0, 0}, a[1]);
    return done ? 0 : report(done.error());
  }
  if (a.size() == 4 && a[0] == "extraire-tampon") {
    return extract_with_buffer(a[1], a[2], std::stoul(a[3]));
  }
  std::fprintf(stderr,
               "vmr-bench-maj telecharger ADRESSE FICHIER SHA256\n"
               "vmr-bench-maj reprendre ADRESSE FICHIER SHA256 OCTETS\n"
               "vmr-bench-maj extraire ARCHIVE DOSSIER\n"
               "vmr-bench-maj installer ARCHIVE DOSSIER_JEU\n"
               "vmr-bench-maj extraire-tampon ARCHIVE DOSSIER OCTETS\n"
               "vmr-bench-maj copier SOURCE DESTINATION\n");
  return 2;
}
