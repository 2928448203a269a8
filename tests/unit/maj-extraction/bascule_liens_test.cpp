// The switch and its clean-up when another local user has put links in the
// game folder: what they point to is never emptied or written.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "commun/dossier_temporaire.hpp"
#include "commun/journal_capture.hpp"
#include "commun/sentinelle.hpp"
#include "maj/bascule.hpp"

namespace fs = std::filesystem;
using vmr_tests::read_file;
using vmr_tests::Sentinel;
using vmr_tests::TempFolder;
using vmr_tests::write_file;

namespace {

// Writes the two files a version folder needs to count as complete: the executable and the empty
// marker.
void make_complete(const fs::path& folder) {
  write_file(folder / "Velmora.exe", "jeu");
  write_file(folder / ".vmr-complet", "");
}

// The record compared byte for byte after a refused switch, to prove that it was left untouched.
const std::string old_record = "{\n  \"version\": \"1.0.0\",\n  \"precedente\": null\n}";

}  // namespace

TEST(SwitchLinks, WhatALinkPointsToSurvivesTheSwitchAndTheCleanUp) {
  struct Case {
    const char* name;
    // Plants the link; the game holds 1.0.0 (current) and 1.1.0, complete.
    std::function<bool(const fs::path& game, const Sentinel& sentinel)> plant;  // false: no such link here
    bool refused;               // the switch fails with the link text
    const char* logged;         // a line the clean-up writes, or nothing
    bool link_gone;             // the link itself was deleted by the clean-up
    const char* link;           // where the link lies, inside the game folder
  } cases[] = {
      {"versions est un lien",
       [](const fs::path& game, const Sentinel& sentinel) {
         // The other user's folder holds what the switch looks for.
         fs::rename(game / "versions", sentinel.folder() / "v");
         // The version folders are moved into the sentinel folder, so the switch would find
         // complete versions only by walking through the link.
         for (const auto& entry : fs::directory_iterator(sentinel.folder() / "v")) {
           fs::rename(entry.path(), sentinel.folder() / entry.path().filename());
         }
         fs::remove(sentinel.folder() / "v");
         // The make_*_link helpers return false when this system cannot make the link, which skips
         // the case.
         return vmr_tests::make_folder_link(sentinel.folder(), game / "versions");
       },
       false, "est un lien ou une jonction, non parcouru", false, "versions"},
      {"un dossier de version est un lien",
       [](const fs::path& game, const Sentinel& sentinel) {
         // A link standing in for a version folder: the clean-up deletes the link itself and
         // leaves its target alone.
         return vmr_tests::make_folder_link(sentinel.folder(), game / "versions" / "0.9.0");
       },
       false, nullptr, true, "versions/0.9.0"},
      {"une ancienne version contient un lien",
       [](const fs::path& game, const Sentinel& sentinel) {
         make_complete(game / "versions" / "0.9.0");
         return vmr_tests::make_folder_link(sentinel.folder(), game / "versions" / "0.9.0" / "donnees");
       },
       false, nullptr, true, "versions/0.9.0"},
      {"une ancienne version est un lien vers un fichier",
       [](const fs::path& game, const Sentinel& sentinel) {
         return vmr_tests::make_file_link(sentinel.file(), game / "versions" / "notes.txt");
       },
       false, nullptr, true, "versions/notes.txt"},
      {"actuelle.json.tmp est un lien",
       [](const fs::path& game, const Sentinel& sentinel) {
         // The temporary record as a link: writing it would write through the link, so the switch
         // is refused.
         return vmr_tests::make_file_link(sentinel.file(), game / "actuelle.json.tmp");
       },
       true, nullptr, false, "actuelle.json.tmp"},
      {"actuelle.json.tmp est un lien vers un fichier absent",
       [](const fs::path& game, const Sentinel& sentinel) {
         // Refused even when the target does not exist, so no file is created outside the game
         // folder; this is checked after the switch.
         return vmr_tests::make_file_link(sentinel.folder() / "nouveau.txt", game / "actuelle.json.tmp");
       },
       true, nullptr, false, "actuelle.json.tmp"},
  };
  std::string not_made;
  std::size_t made = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    vmr_tests::clear_log();
    TempFolder temp;
    const fs::path game = temp / "jeu";
    const Sentinel sentinel(temp / "ailleurs");
    make_complete(game / "versions" / "1.0.0");
    make_complete(game / "versions" / "1.1.0");
    write_file(game / "actuelle.json", old_record);
    if (!c.plant(game, sentinel)) {
      not_made += std::string(c.name) + " ; ";
      continue;
    }
    ++made;

    auto switched = maj::switch_to_version(game, {1, 1, 0});
    // The sentinel must be intact in every case, whether the switch was refused or accepted.
    EXPECT_TRUE(sentinel.intact()) << sentinel.listing();
    EXPECT_FALSE(fs::exists(sentinel.folder() / "nouveau.txt"));
    if (c.refused) {
      if (switched) {
        ADD_FAILURE() << "bascule acceptée";
        continue;
      }
      // A refusal reports link_refused with the path of the link, and the old record stays as it
      // was.
      EXPECT_EQ(switched.error().kind, maj::UpdateErrorKind::link_refused) << switched.error().detail;
      EXPECT_EQ(switched.error().detail,
                (game / c.link).string() + " : lien ou jonction vers un autre emplacement, refusé");
      EXPECT_EQ(read_file(game / "actuelle.json"), old_record);
      EXPECT_EQ(maj::update_error_pair(switched.error()).fr,
                "Le dossier du jeu contient un lien vers un autre emplacement (lien symbolique ou jonction) là où le "
                "launcher écrit : par sécurité, il ne passe pas par ce lien. Supprimez-le du dossier du jeu, puis "
                "cliquez sur Réessayer.");
      continue;
    }
    if (!switched) {
      ADD_FAILURE() << switched.error().detail;
      continue;
    }
    // An accepted switch must still reach 1.1.0 despite the link.
    EXPECT_EQ(maj::installed_version(game), (maj::VersionNumber{1, 1, 0}));
    if (c.logged) {
      // The clean-up's log line is "ménage : " followed by the versions path and the case's text.
      EXPECT_NE(vmr_tests::log_text().find(std::string("ménage : ") + (game / "versions").string() + " " + c.logged),
                std::string::npos)
          << vmr_tests::log_text();
    }
    std::error_code error;
    // symlink_status looks at the link itself, not at its target, and the error_code overload
    // reports a missing path instead of throwing.
    EXPECT_EQ(!fs::exists(fs::symlink_status(game / c.link, error)), c.link_gone);
  }
  // Skipped only when no case could run; when only some could, the others are printed so the gap
  // is visible.
  if (made == 0) GTEST_SKIP() << "aucun lien ne peut être fait ici : " << not_made;
  if (!not_made.empty()) std::printf("liens impossibles à faire ici, cas non vérifiés : %s\n", not_made.c_str());
}
