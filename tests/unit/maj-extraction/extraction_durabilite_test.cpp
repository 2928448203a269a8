// The order in which an extracted version reaches the disk. A power cut cannot
// be had here, so the C library's syncfs, fsync and rename of this program are
// watched: the files must be on the disk before the marker exists, the marker
// and the staging folder's entry of it before the rename, and the rename
// before the installation returns.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commun/appels_surveilles.hpp"
#include "commun/dossier_temporaire.hpp"
#include "commun/fabrique_zip.hpp"
#include "maj/extraction.hpp"

namespace fs = std::filesystem;

namespace {
fs::path watched_staging;
}  // namespace

// Besides fsync and rename, the whole-volume flush.
extern "C" int syncfs(int fd) {
  static const auto next = vmr_tests::next_call<int (*)(int)>("syncfs");
  if (vmr_tests::watching_calls()) {
    // What the flush covers: the marker must not exist yet, every file must.
    std::error_code ignored;
    const bool marker = fs::exists(watched_staging / ".vmr-complet", ignored);
    const bool data = fs::exists(watched_staging / "donnees" / "carte.bin", ignored);
    vmr_tests::note_call("syncfs " + vmr_tests::descriptor_path(fd) + (marker ? " avec marqueur" : "") +
                         (data ? "" : " sans données"));
  }
  return next(fd);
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
  vmr_tests::start_watching_calls();
  auto installed = maj::install_archive(game, {1, 0, 0}, archive);
  const auto events = vmr_tests::stop_watching_calls();
  ASSERT_TRUE(installed);

  // In this order, other calls allowed in between.
  EXPECT_TRUE(vmr_tests::calls_in_order(events, {
                                                    "syncfs " + staging.string(),
                                                    "fsync " + (staging / ".vmr-complet").string(),
                                                    "fsync " + staging.string(),
                                                    "rename " + staging.string() + " -> " + final_folder.string(),
                                                    "fsync " + (game / "versions").string(),
                                                }));
}
