// The calls that never go through a link, on real files: symbolic links here,
// junctions on Windows (built for Windows by tests/windows).
#include <gtest/gtest.h>

#include <cstdio>
#include <tuple>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "commun/dossier_temporaire.hpp"
#include "commun/sentinelle.hpp"
#include "plateforme/plateforme.hpp"

namespace fs = std::filesystem;
using vmr_tests::read_file;
using vmr_tests::Sentinel;
using vmr_tests::TempFolder;
using vmr_tests::write_file;

// A hard link is a second name of the sentinel's file. open_file_no_follow must refuse to truncate
// or append through it, with an error that is_link_refusal recognises.
TEST(NoFollow, OpeningRefusesSecondNamesAndWritesPlainFiles) {
  TempFolder temp;
  const Sentinel sentinel(temp / "ailleurs");
  std::error_code error;
  fs::create_hard_link(sentinel.file(), temp / "second-nom", error);
  // A hard link cannot be made on every file system, and then this part is passed over rather than
  // failed.
  if (!error) {
    for (const char* mode : {"wb", "ab"}) {
      auto opened = plateforme::open_file_no_follow(temp / "second-nom", mode);
      ASSERT_FALSE(opened) << mode;
      EXPECT_TRUE(plateforme::is_link_refusal(opened.error())) << mode << " " << opened.error().message();
    }
    EXPECT_TRUE(sentinel.intact()) << sentinel.listing();
  }
#ifndef _WIN32
  // A FIFO with no reader would hold the opening forever.
  ASSERT_EQ(::mkfifo((temp / "tube").c_str(), 0600), 0);
  // Both write modes must return an error on the FIFO instead of waiting for a reader.
  for (const char* mode : {"wb", "ab"}) EXPECT_FALSE(plateforme::open_file_no_follow(temp / "tube", mode)) << mode;
#endif

  write_file(temp / "simple", "ancien contenu");
  // On a plain file, wb truncates and ab appends to what wb left, so the content reads neuf, then
  // neuf+.
  for (const auto& [mode, text, after] : {std::tuple{"wb", "neuf", "neuf"}, std::tuple{"ab", "+", "neuf+"}}) {
    auto opened = plateforme::open_file_no_follow(temp / "simple", mode);
    ASSERT_TRUE(opened) << opened.error().message();
    std::fputs(text, *opened);
    std::fclose(*opened);
    EXPECT_EQ(read_file(temp / "simple"), after);
  }
  auto read = plateforme::open_file_no_follow(temp / "simple", "rb");
  ASSERT_TRUE(read);
  std::fclose(*read);
  // wb creates a missing name as a regular file, while rb on a missing name fails.
  auto created = plateforme::open_file_no_follow(temp / "nouveau", "wb");
  ASSERT_TRUE(created);
  std::fclose(*created);
  EXPECT_TRUE(fs::is_regular_file(temp / "nouveau"));
  EXPECT_FALSE(plateforme::open_file_no_follow(temp / "absent", "rb"));
}

TEST(NoFollow, OpeningRefusesALinkToAFile) {
  TempFolder temp;
  const Sentinel sentinel(temp / "ailleurs");
  if (!vmr_tests::make_file_link(sentinel.file(), temp / "lien")) GTEST_SKIP() << "lien vers un fichier impossible ici";
  // lien-absent points at a name not yet present in the sentinel folder. Writing through it would
  // create that file, which the last check rules out.
  if (!vmr_tests::make_file_link(sentinel.folder() / "nouveau", temp / "lien-absent")) GTEST_SKIP();
  for (const char* mode : {"rb", "wb", "ab"}) {
    for (const char* name : {"lien", "lien-absent"}) {
      auto opened = plateforme::open_file_no_follow(temp / name, mode);
      ASSERT_FALSE(opened) << mode << " " << name;
      EXPECT_TRUE(plateforme::is_link_refusal(opened.error())) << mode << " " << name << " " << opened.error().message();
    }
  }
  EXPECT_TRUE(sentinel.intact()) << sentinel.listing();
  EXPECT_FALSE(fs::exists(sentinel.folder() / "nouveau"));
}

TEST(NoFollow, RemovalAndListingNeverGoThroughALinkToAFolder) {
  TempFolder temp;
  const Sentinel sentinel(temp / "ailleurs");
  const fs::path tree = temp / "arbre";
  write_file(tree / "a" / "b" / "fichier", "x");
  write_file(tree / "a" / "lecture-seule", "x");
  // The read-only file must not stop remove_tree_no_follow from taking the whole tree away.
  fs::permissions(tree / "a" / "lecture-seule", fs::perms::owner_read);
  if (!vmr_tests::make_folder_link(sentinel.folder(), tree / "a" / "lien-dossier") ||
      !vmr_tests::make_folder_link(sentinel.folder(), tree / "a" / "b" / "lien-b") ||
      !vmr_tests::make_folder_link(sentinel.folder(), temp / "lien-racine")) {
    GTEST_SKIP() << "lien vers un dossier impossible ici";
  }

  // A link to a folder is refused both for listing and for removing an entry inside it.
  auto listed = plateforme::list_real_folder(temp / "lien-racine");
  ASSERT_FALSE(listed);
  EXPECT_TRUE(plateforme::is_link_refusal(listed.error()));
  EXPECT_TRUE(plateforme::is_link_refusal(plateforme::remove_entry_of_real_folder(temp / "lien-racine", "precieux.txt")));
  EXPECT_EQ(plateforme::is_link(temp / "lien-racine"), true);
  EXPECT_EQ(plateforme::is_link(tree), false);
  EXPECT_EQ(plateforme::is_link(temp / "absent"), false);
  auto names = plateforme::list_real_folder(tree / "a");
  ASSERT_TRUE(names);
  // There are three entries, b, lecture-seule and lien-dossier: the link is listed as a name, not
  // entered.
  EXPECT_EQ(names->size(), 3u);

  // Removing a link entry takes the link only. symlink_status checks the link itself, not the
  // folder it points to.
  EXPECT_FALSE(plateforme::remove_entry_of_real_folder(tree / "a", "lien-dossier"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(tree / "a" / "lien-dossier")));
  // An empty result means success: the tree goes along with its inner link lien-b, and the root
  // link goes without its target.
  EXPECT_FALSE(plateforme::remove_tree_no_follow(tree));
  EXPECT_FALSE(plateforme::remove_tree_no_follow(temp / "lien-racine"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
  EXPECT_FALSE(fs::exists(fs::symlink_status(temp / "lien-racine")));
  EXPECT_TRUE(sentinel.intact()) << sentinel.listing();
  // An absent name counts as already removed, for a tree and for a folder entry alike.
  EXPECT_FALSE(plateforme::remove_tree_no_follow(temp / "absent"));
  EXPECT_FALSE(plateforme::remove_entry_of_real_folder(temp / "absent", "x"));
}
