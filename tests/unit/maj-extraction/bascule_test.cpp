/*
 * Tests maj::switch_to_version on a temporary game folder in which each version lives in
 * versions/<x.y.z> and counts as complete only with its marker. A switch writes actuelle.json
 * naming the new version and the previous one, passing through actuelle.json.tmp, then clears
 * versions/ down to those two. The tests cover a run of switches, the refusal of an incomplete
 * target, a write that fails, stray files, and folders that cannot be deleted, whose wait between
 * retries is replaced through set_file_retry_wait.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "commun/dossier_temporaire.hpp"
#include "commun/fichier_immuable.hpp"
#include "commun/journal_capture.hpp"
#include "maj/bascule.hpp"

namespace fs = std::filesystem;
using maj::VersionNumber;
using vmr_tests::read_file;
using vmr_tests::TempFolder;
using vmr_tests::write_file;

namespace {

void make_complete(const fs::path& game, const std::string& version) {
  write_file(game / "versions" / version / "Velmora.exe", "jeu");
  write_file(game / "versions" / version / ".vmr-complet", "");
}

// Sorted because directory_iterator gives no order.
std::vector<std::string> versions_listed(const fs::path& game) {
  std::vector<std::string> out;
  for (const auto& entry : fs::directory_iterator(game / "versions")) out.push_back(entry.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// Builds the exact expected record text, with null for a missing version, in the same layout that
// version_record_text produces.
std::string record(const char* version, const char* precedente) {
  auto quoted = [](const char* v) { return v ? "\"" + std::string(v) + "\"" : std::string("null"); };
  return "{\n  \"version\": " + quoted(version) + ",\n  \"precedente\": " + quoted(precedente) + "\n}";
}

}  // namespace

// From the steps: the first switch has no previous version; switching to the current version again
// keeps the recorded previous; going back swaps the two; any third folder is deleted.
TEST(Switch, SequenceKeepsTwoVersionsAndRecordsThePreviousOne) {
  TempFolder temp;
  const fs::path game = temp / "jeu";
  struct Step {
    VersionNumber to;
    const char* version;
    const char* precedente;
    std::vector<std::string> folders_after;
  } steps[] = {
      {{1, 0, 0}, "1.0.0", nullptr, {"1.0.0"}},
      {{1, 1, 0}, "1.1.0", "1.0.0", {"1.0.0", "1.1.0"}},
      {{1, 2, 0}, "1.2.0", "1.1.0", {"1.1.0", "1.2.0"}},
      {{1, 2, 0}, "1.2.0", "1.1.0", {"1.1.0", "1.2.0"}},  // the same again
      {{1, 1, 0}, "1.1.0", "1.2.0", {"1.1.0", "1.2.0"}},  // going back
      {{1, 2, 0}, "1.2.0", "1.1.0", {"1.1.0", "1.2.0"}},
  };
  for (const auto& step : steps) {
    const std::string name = step.to.text();
    // Creates the folder only when needed, so repeated steps reuse the existing one.
    if (!maj::is_complete(game, step.to)) make_complete(game, name);
    ASSERT_TRUE(maj::switch_to_version(game, step.to)) << name;
    EXPECT_EQ(read_file(game / "actuelle.json"), record(step.version, step.precedente)) << name;
    EXPECT_EQ(versions_listed(game), step.folders_after) << name;
    // The temporary record never outlives a successful switch.
    EXPECT_FALSE(fs::exists(game / "actuelle.json.tmp"));
  }
}

// A current version without its marker is neither recorded as previous nor kept: 1.1.0 stays the
// previous version and 1.2.0 is deleted.
TEST(Switch, CurrentVersionThatLostItsMarkerIsNotKept) {
  TempFolder temp;
  const fs::path game = temp / "jeu";
  make_complete(game, "1.1.0");
  make_complete(game, "1.2.0");
  make_complete(game, "1.3.0");
  fs::remove(game / "versions" / "1.2.0" / ".vmr-complet");
  write_file(game / "actuelle.json", record("1.2.0", "1.1.0"));

  ASSERT_TRUE(maj::switch_to_version(game, {1, 3, 0}));
  EXPECT_EQ(read_file(game / "actuelle.json"), record("1.3.0", "1.1.0"));
  EXPECT_EQ(versions_listed(game), (std::vector<std::string>{"1.1.0", "1.3.0"}));
}

// A refused switch changes nothing: the record stays and the incomplete folder is not cleaned away
// either.
TEST(Switch, IncompleteVersionIsRefusedAndNothingChanges) {
  TempFolder temp;
  const fs::path game = temp / "jeu";
  make_complete(game, "1.0.0");
  ASSERT_TRUE(maj::switch_to_version(game, {1, 0, 0}));
  write_file(game / "versions" / "1.1.0" / "Velmora.exe", "jeu");  // no marker
  const std::string before = read_file(game / "actuelle.json");

  auto result = maj::switch_to_version(game, {1, 1, 0});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, maj::UpdateErrorKind::cannot_write);
  EXPECT_EQ(result.error().detail, "version 1.1.0 incomplète, bascule refusée");
  EXPECT_EQ(read_file(game / "actuelle.json"), before);
  EXPECT_EQ(versions_listed(game), (std::vector<std::string>{"1.0.0", "1.1.0"}));
}

// Stray files and .partiel staging folders are removed, and a stale temporary record is
// overwritten; with no actuelle.json beforehand, the record names no previous version.
TEST(Switch, CleanUpRemovesStrayFilesAndStagingFoldersAndReplacesAStaleTemporary) {
  TempFolder temp;
  const fs::path game = temp / "jeu";
  make_complete(game, "2.0.0");
  write_file(game / "versions" / "notes.txt", "x");
  write_file(game / "versions" / "2.1.0.partiel" / "a.bin", "x");
  write_file(game / "actuelle.json.tmp", "{\"version\": \"9.9.9\"");  // left by an interrupted switch

  ASSERT_TRUE(maj::switch_to_version(game, {2, 0, 0}));
  EXPECT_EQ(read_file(game / "actuelle.json"), record("2.0.0", nullptr));
  EXPECT_EQ(versions_listed(game), std::vector<std::string>{"2.0.0"});
  EXPECT_FALSE(fs::exists(game / "actuelle.json.tmp"));
}

// The failed write reports cannot_write with a detail that starts with the temporary record's
// path, and the old record is kept.
TEST(Switch, UnwritableGameFolderFailsAndKeepsTheOldRecord) {
  TempFolder temp;
  const fs::path game = temp / "jeu";
  make_complete(game, "1.0.0");
  ASSERT_TRUE(maj::switch_to_version(game, {1, 0, 0}));
  make_complete(game, "1.1.0");
  // A folder where the temporary record should go: the write fails.
  fs::create_directories(game / "actuelle.json.tmp" / "occupe");

  auto result = maj::switch_to_version(game, {1, 1, 0});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, maj::UpdateErrorKind::cannot_write);
  EXPECT_TRUE(result.error().detail.starts_with((game / "actuelle.json.tmp").string() + " : "))
      << result.error().detail;
  EXPECT_EQ(read_file(game / "actuelle.json"), record("1.0.0", nullptr));
}

TEST(Switch, RecordTextIsIndentedWithBothKeys) {
  EXPECT_EQ(maj::version_record_text({"1.2.3", "1.2.2"}), "{\n  \"version\": \"1.2.3\",\n  \"precedente\": \"1.2.2\"\n}");
  // A default-built record writes both keys as null rather than leaving them out.
  EXPECT_EQ(maj::version_record_text({}), "{\n  \"version\": null,\n  \"precedente\": null\n}");
}

// An immutable file cannot be deleted, so its folder survives every attempt; the hook counts the
// waits instead of sleeping, and the switch still succeeds, logging the folder as not deleted.
TEST(Switch, FolderThatCannotBeDeletedIsRetriedLoggedAndLeft) {
  TempFolder temp;
  const fs::path game = temp / "jeu";
  make_complete(game, "1.0.0");
  make_complete(game, "1.1.0");
  make_complete(game, "1.2.0");
  write_file(game / "actuelle.json", record("1.1.0", "1.0.0"));
  const fs::path held = game / "versions" / "1.0.0" / "Velmora.exe";
  // An immutable file stands in for a game that holds its folder open.
  const vmr_tests::Immutable locked(held);
  if (!locked.set) GTEST_SKIP() << "chattr +i impossible ici : le cas du dossier verrouillé n'est pas vérifié";
  int waits = 0;
  maj::set_file_retry_wait([&](std::chrono::milliseconds) { ++waits; });
  vmr_tests::clear_log();

  auto result = maj::switch_to_version(game, {1, 2, 0});
  // The hook is cleared before any ASSERT, so an early return cannot leave it installed for later
  // tests.
  maj::set_file_retry_wait({});
  ASSERT_TRUE(result);
  EXPECT_EQ(read_file(game / "actuelle.json"), record("1.2.0", "1.1.0"));
  EXPECT_EQ(waits, 4);
  EXPECT_TRUE(fs::exists(held));
  EXPECT_NE(vmr_tests::log_text().find("ménage : " + (game / "versions" / "1.0.0").string() + " non supprimé : "),
            std::string::npos)
      << vmr_tests::log_text();
}

// A deletion cut short must never leave a folder that still says complete:
// the marker goes first, and a marker that cannot go keeps the whole folder.
TEST(Switch, InterruptedDeletionNeverLeavesAHalfFolderMarkedComplete) {
  // If any data file or the executable is held, the marker has already been deleted and the folder
  // is no longer complete; if the marker itself is held, the folder is left whole.
  struct Case {
    const char* held;  // relative to versions/1.0.0, made immutable
    bool folder_complete_after;
  } cases[] = {
      {"donnees/carte-a.bin", false},
      {"donnees/carte-b.bin", false},
      {"Velmora.exe", false},
      {".vmr-complet", true},
  };
  for (const auto& c : cases) {
    TempFolder temp;
    const fs::path game = temp / "jeu";
    make_complete(game, "1.0.0");
    make_complete(game, "1.1.0");
    make_complete(game, "1.2.0");
    // The extra files give the deletion more to go through, and zz.dat is read back afterwards to
    // check that it was not touched.
    for (const char* name : {"donnees/carte-a.bin", "donnees/carte-b.bin", "lisez-moi.txt", "zz.dat"}) {
      write_file(game / "versions" / "1.0.0" / name, "x");
    }
    write_file(game / "actuelle.json", record("1.1.0", "1.0.0"));
    const fs::path held = game / "versions" / "1.0.0" / c.held;
    const vmr_tests::Immutable locked(held);
    if (!locked.set) GTEST_SKIP() << "chattr +i impossible ici : le cas du dossier verrouillé n'est pas vérifié";
    // A no-op wait, so the retries do not sleep.
    maj::set_file_retry_wait([](std::chrono::milliseconds) {});
    vmr_tests::clear_log();

    auto result = maj::switch_to_version(game, {1, 2, 0});
    maj::set_file_retry_wait({});
    // Every case must still switch successfully; only the old folder's clean-up fails.
    EXPECT_TRUE(result) << c.held;
    if (!result) continue;
    EXPECT_TRUE(fs::exists(held)) << c.held;
    EXPECT_EQ(maj::is_complete(game, {1, 0, 0}), c.folder_complete_after) << c.held;
    if (c.folder_complete_after) {
      // Nothing of it was touched: it is still a whole version.
      EXPECT_EQ(read_file(game / "versions" / "1.0.0" / "Velmora.exe"), "jeu");
      EXPECT_EQ(read_file(game / "versions" / "1.0.0" / "zz.dat"), "x");
    }
    // Every case logs the held folder as not deleted.
    EXPECT_NE(vmr_tests::log_text().find("ménage : " + (game / "versions" / "1.0.0").string() + " non supprimé : "),
              std::string::npos)
        << vmr_tests::log_text();
  }
}
