// The order in which an extracted version reaches the disk. A power cut cannot
// be had here, so the C library's syncfs, fsync and rename of this program are
// watched: the files must be on the disk before the marker exists, the marker
// and the staging folder's entry of it before the rename, and the rename
// before the installation returns.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "commun/dossier_temporaire.hpp"
#include "maj/extraction.hpp"
#include "commun/fabrique_zip.hpp"

namespace fs = std::filesystem;

namespace {

std::atomic<bool> watching{false};
std::mutex events_mutex;
std::vector<std::string> events;
fs::path watched_staging;

std::string descriptor_path(int fd) {
  std::error_code error;
  auto target = fs::read_symlink("/proc/self/fd/" + std::to_string(fd), error);
  return error ? std::string("?") : target.string();
}

void note(std::string event) {
  std::lock_guard lock(events_mutex);
  events.push_back(std::move(event));
}

template <typename F>
F real(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int syncfs(int fd) {
  static const auto next = real<int (*)(int)>("syncfs");
  if (watching) {
    // What the flush covers: the marker must not exist yet, every file must.
    std::error_code ignored;
    const bool marker = fs::exists(watched_staging / ".vmr-complet", ignored);
    const bool data = fs::exists(watched_staging / "donnees" / "carte.bin", ignored);
    note("syncfs " + descriptor_path(fd) + (marker ? " avec marqueur" : "") + (data ? "" : " sans données"));
  }
  return next(fd);
}

extern "C" int fsync(int fd) {
  static const auto next = real<int (*)(int)>("fsync");
  if (watching) note("fsync " + descriptor_path(fd));
  return next(fd);
}

extern "C" int rename(const char* from, const char* to) {
  static const auto next = real<int (*)(const char*, const char*)>("rename");
  if (watching) note(std::string("rename ") + from + " -> " + to);
  return next(from, to);
}

TEST(InstallArchiveDurability, FilesThenMarkerThenFoldersReachTheDiskBeforeTheRename) {
  vmr_tests::TempFolder temp;
  const fs::path game = fs::canonical(temp.path()) / "jeu";
  const fs::path archive = game / "tmp" / "client-1.0.0.zip";
  fs::create_directories(archive.parent_path());
  ASSERT_TRUE(vmr_tests::make_zip(archive, {{"Velmora.exe", "jeu"}, {"donnees/carte.bin", std::string(100000, 'c')}}));
  const fs::path staging = game / "versions" / "1.0.0.partiel";
  const fs::path final_folder = game / "versions" / "1.0.0";
  watched_staging = staging;
  {
    std::lock_guard lock(events_mutex);
    events.clear();
  }

  watching = true;
  auto installed = maj::install_archive(game, {1, 0, 0}, archive);
  watching = false;
  ASSERT_TRUE(installed);

  const std::vector<std::string> expected{
      "syncfs " + staging.string(),
      "fsync " + (staging / ".vmr-complet").string(),
      "fsync " + staging.string(),
      "rename " + staging.string() + " -> " + final_folder.string(),
      "fsync " + (game / "versions").string(),
  };
  std::lock_guard lock(events_mutex);
  std::string seen;
  for (const auto& event : events) seen += event + "\n";
  // In this order, other calls allowed in between.
  auto at = events.begin();
  for (const auto& wanted : expected) {
    at = std::find(at, events.end(), wanted);
    ASSERT_NE(at, events.end()) << "manque ou hors d'ordre : " << wanted << "\nvu :\n" << seen;
    ++at;
  }
}
