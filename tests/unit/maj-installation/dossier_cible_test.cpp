/*
 * Tests the checks made before installing into a chosen folder. These cover size formatting in
 * French and English, the free space an installation needs, how a picked folder is adjusted, and
 * check_target_folder's verdicts with their log lines and user texts. Each log assertion first
 * clears the shared test log, then searches the log text for the expected line.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "commun/dossier_temporaire.hpp"
#include "commun/journal_capture.hpp"
#include "commun/sentinelle.hpp"
#include "maj/dossier_cible.hpp"
#include "maj/manifeste.hpp"

namespace fs = std::filesystem;
using commun::Langue;
using maj::FolderCheckKind;
using vmr_tests::TempFolder;
using vmr_tests::write_file;

// Below 1048576000 bytes (1000 MiB), sizes round up to whole MiB: 1 byte gives 1, 1048577 gives 2.
// From there they show in GiB with one decimal, with a decimal comma in French: 1610612736 = 1.5 ×
// 2^30 gives "1,5 Go".
TEST(FormatSize, Table) {
  struct Case {
    std::uint64_t bytes;
    const char* fr;
    const char* en;
  } cases[] = {
      {0, "0 Mo", "0 MB"},
      {1, "1 Mo", "1 MB"},
      {1048576, "1 Mo", "1 MB"},
      {1048577, "2 Mo", "2 MB"},
      {524288000, "500 Mo", "500 MB"},
      {1048575999, "1000 Mo", "1000 MB"},  // just under a thousand MiB rounds up, still below the GiB threshold
      {1048576000, "1,0 Go", "1.0 GB"},
      {1610612736, "1,5 Go", "1.5 GB"},
      {10737418240, "10,0 Go", "10.0 GB"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(maj::format_size(c.bytes, Langue::fr), c.fr) << c.bytes;
    EXPECT_EQ(maj::format_size(c.bytes, Langue::en), c.en) << c.bytes;
  }
}

// The rows trace the formula. With the size known: remaining + size + 100 MiB. Without it, the
// game is estimated at 3 × total: 1000 gives 3000. Only remaining counts for the download itself.
// With the zip size unknown, twice the size is used; with both unknown, a fixed 2147483648. A sum
// that overflows saturates at the maximum.
TEST(SpaceNeeded, Table) {
  constexpr std::uint64_t mib100 = 104857600;
  constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    bool known;
    std::uint64_t remaining, total;
    std::optional<std::uint64_t> taille;
    std::uint64_t needed;
  } cases[] = {
      {true, 1000, 1000, 5000, 1000 + 5000 + mib100},
      {true, 1000, 1000, std::nullopt, 1000 + 3000 + mib100},
      {true, 400, 1000, std::nullopt, 400 + 3000 + mib100},  // a resumed download needs only the rest
      {false, 0, 0, 5000, 10000 + mib100},
      {false, 0, 0, std::nullopt, 2147483648},
      {true, max, max, std::nullopt, max},
      {true, 10, max / 2, std::nullopt, max},
      {false, 0, 0, max / 2 + 1, max},
      {true, max - 10, 5, 20, max},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(maj::space_needed(c.known, c.remaining, c.total, c.taille), c.needed)
        << c.known << " " << c.remaining << " " << c.total;
  }
}

TEST(SpaceNeeded, FirstInstallationUsesThePlan) {
  // The plan's zip_size serves as both remaining and total. 1000 gives 1000 + 3000, and with a
  // size of 7000 it gives 1000 + 7000. Once the zip size is unknown it becomes 2 × 7000, and with
  // nothing known the fixed 2 GiB.
  maj::UpdatePlan plan;
  plan.zip_size_known = true;
  plan.zip_size = 1000;
  EXPECT_EQ(maj::space_needed_for_first_installation(plan), 4000u + 104857600u);
  plan.manifest.taille = 7000;
  EXPECT_EQ(maj::space_needed_for_first_installation(plan), 8000u + 104857600u);
  plan.zip_size_known = false;
  EXPECT_EQ(maj::space_needed_for_first_installation(plan), 14000u + 104857600u);
  plan.manifest.taille.reset();
  EXPECT_EQ(maj::space_needed_for_first_installation(plan), 2147483648u);
}

// A release naming its file list streams into place: the game and the
// margin only; without its size, the archive road's estimate stays.
TEST(SpaceNeeded, FirstInstallationWithAListNeedsOnlyTheGame) {
  maj::UpdatePlan plan;
  plan.zip_size_known = true;
  plan.zip_size = 5000;
  plan.manifest.fichiers = "client-1.0.0.fichiers.json";
  plan.manifest.taille = 7000;
  // With a file list and a size of 7000, no archive space is counted: 7000 plus the margin.
  EXPECT_EQ(maj::space_needed_for_first_installation(plan), 7000u + 104857600u);
  plan.manifest.taille.reset();
  // Without the size, 20000 = 5000 + 3 × 5000, the same estimate as for the archive.
  EXPECT_EQ(maj::space_needed_for_first_installation(plan), 20000u + 104857600u);
}

// A folder counts as an installation when its actuelle.json goes with a versions/1.0.0 that holds
// ".vmr-complet"; such a folder is used as is. Absent and empty folders are used as is too, and
// anything else gets "Velmora" appended.
TEST(AdjustPickedFolder, Table) {
  TempFolder temp;
  fs::create_directories(temp / "vide");
  write_file(temp / "autres" / "programme" / "a.exe", "x");
  write_file(temp / "installe" / "actuelle.json", "{\"version\": \"1.0.0\", \"precedente\": null}");
  write_file(temp / "installe" / "versions" / "1.0.0" / ".vmr-complet", "");
  write_file(temp / "inacheve" / "actuelle.json", "{\"version\": \"1.0.0\", \"precedente\": null}");
  write_file(temp / "un-fichier", "x");
  struct Case {
    const char* picked;
    const char* used;
  } cases[] = {
      {"absent", "absent"},
      {"vide", "vide"},
      {"autres", "autres/Velmora"},
      {"installe", "installe"},
      {"inacheve", "inacheve/Velmora"},  // a record without a complete version is not an installation
      {"un-fichier", "un-fichier/Velmora"},  // cannot be listed: not empty
  };
  for (const auto& c : cases) {
    EXPECT_EQ(maj::adjust_picked_folder(temp / c.picked), temp / c.used) << c.picked;
  }
}

TEST(CheckTargetFolder, RelativeOrEmptyPathIsRefused) {
  for (const char* path : {"", "C:relative", "jeux/velmora"}) {
    // Needed is 0, so only the path form matters. "C:relative" is drive-relative, and the other
    // two have no root at all.
    EXPECT_EQ(maj::check_target_folder(path, 0).kind, FolderCheckKind::not_full_path) << path;
  }
}

// Missing parents a/b are created, and the write probe is removed, so the folder is left empty.
TEST(CheckTargetFolder, AcceptsAWritableFolderAndLeavesNoProbe) {
  TempFolder temp;
  const fs::path folder = temp / "a" / "b" / "Velmora";
  EXPECT_EQ(maj::check_target_folder(folder, 0), maj::FolderCheck{FolderCheckKind::accepted});
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_TRUE(fs::is_empty(folder));
}

// A regular file named "fichier" in the path makes creation fail. The verdict is not_writable, and
// the log names the folder.
TEST(CheckTargetFolder, FolderThatCannotBeCreatedIsNotWritable) {
  TempFolder temp;
  write_file(temp / "fichier", "x");
  vmr_tests::clear_log();
  const fs::path folder = temp / "fichier" / "Velmora";
  EXPECT_EQ(maj::check_target_folder(folder, 0).kind, FolderCheckKind::not_writable);
  EXPECT_NE(vmr_tests::log_text().find("dossier " + folder.string() + " non accessible en écriture : "),
            std::string::npos)
      << vmr_tests::log_text();
}

TEST(CheckTargetFolder, LackOfSpaceIsRefusedButTheFolderStays) {
  TempFolder temp;
  const fs::path folder = temp / "Velmora";
  // No disk has 2^64 − 1 bytes free, so the check must report not_enough_space. It carries both
  // the needed and the measured amount, and the created folder is not removed.
  const std::uint64_t needed = std::numeric_limits<std::uint64_t>::max();
  vmr_tests::clear_log();
  auto check = maj::check_target_folder(folder, needed);
  ASSERT_EQ(check.kind, FolderCheckKind::not_enough_space);
  EXPECT_EQ(check.needed, needed);
  EXPECT_GT(check.free, 0u);
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_NE(vmr_tests::log_text().find(commun::fill("dossier {} : {} octets libres, {} nécessaires", folder.string(),
                                                    check.free, needed)),
            std::string::npos)
      << vmr_tests::log_text();
}

TEST(FreeSpace, NearestExistingFolderIsMeasured) {
  TempFolder temp;
  // The path does not exist yet. The space of the nearest existing ancestor, here temp, must be
  // measured.
  auto free = maj::free_space_near(temp / "pas" / "encore" / "la");
  ASSERT_TRUE(free);
  EXPECT_GT(*free, 0u);
}

TEST(FolderCheckTexts, SpaceTextNamesBothSizesInEachLanguage) {
  // 1610612736 needed shows as "1,5 Go" and 524288000 free as "500 Mo". An accepted check has no
  // text.
  auto text = maj::folder_check_text({FolderCheckKind::not_enough_space, 1610612736, 524288000});
  ASSERT_TRUE(text);
  EXPECT_EQ(text->fr,
            "Pas assez de place sur ce disque : il faut 1,5 Go libres, il en reste 500 Mo. Libérez de la place ou "
            "choisissez un autre disque.");
  EXPECT_EQ(text->en,
            "Not enough space on this disk: 1.5 GB must be free, 500 MB are left. Free up some space or choose another "
            "disk.");
  EXPECT_FALSE(maj::folder_check_text({FolderCheckKind::accepted}));
  EXPECT_EQ(maj::folder_check_text({FolderCheckKind::not_full_path})->fr,
            "Choisissez un dossier complet, par exemple C:\\Jeux\\Velmora.");
}

// The write probe's own name is replaced by a link, pointing either to a sentinel file or to an
// absent name in the sentinel folder. The check must report link_inside without writing through
// the link. GTEST_SKIP ends the whole test, not only the current case.
TEST(CheckTargetFolder, WriteTestThroughALinkIsRefusedAndWritesNothingThere) {
  struct Case {
    const char* name;
    bool to_existing_file;  // else to a name that does not exist yet
  } cases[] = {{"lien vers un fichier", true}, {"lien vers un nom absent", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder temp;
    const vmr_tests::Sentinel sentinel(temp / "ailleurs");
    const fs::path folder = temp / "Velmora";
    const fs::path target = c.to_existing_file ? sentinel.file() : sentinel.folder() / "nouveau";
    fs::create_directories(folder);
    if (!vmr_tests::make_file_link(target, folder / ".vmr-essai-ecriture")) {
      GTEST_SKIP() << "lien vers un fichier impossible ici (privilège ou système sans liens)";
    }
    vmr_tests::clear_log();

    const maj::FolderCheck check = maj::check_target_folder(folder, 0);
    EXPECT_EQ(check.kind, FolderCheckKind::link_inside);
    EXPECT_TRUE(sentinel.intact()) << sentinel.listing();
    EXPECT_FALSE(fs::exists(sentinel.folder() / "nouveau"));
    EXPECT_NE(vmr_tests::log_text().find("dossier " + folder.string() + " refusé : " +
                                         (folder / ".vmr-essai-ecriture").string() + " est un lien ou une jonction"),
              std::string::npos)
        << vmr_tests::log_text();
    auto text = maj::folder_check_text(check);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->fr,
              "Ce dossier contient un lien vers un autre emplacement (lien symbolique ou jonction) là où le launcher "
              "écrit. Supprimez ce lien ou choisissez un autre dossier.");
    EXPECT_EQ(text->en,
              "This folder contains a link to another place (a symbolic link or junction) where the launcher writes. "
              "Remove that link or choose another folder.");
  }
}
