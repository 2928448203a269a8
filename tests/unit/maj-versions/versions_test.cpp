/*
 * Covers version numbers and the game folder's layout. parse_version reads trimmed x.y.z text into
 * a VersionNumber, which compares part by part and prints without leading zeros. version_folder
 * and is_complete locate versions/<x.y.z> and its .vmr-complet entry. read_version_record reads
 * actuelle.json, and installed_version and previous_version accept a version only when its folder
 * has that entry. with_file_retries and remove_path_with_retries retry file operations on a fixed
 * series of waits. Waits are captured through an injected RetryWait, so only one test really
 * sleeps.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <vector>

#include "commun/dossier_temporaire.hpp"
#include "maj/versions.hpp"

using namespace maj;
using namespace std::chrono_literals;
using vmr_tests::TempFolder;
using vmr_tests::write_file;

namespace {
std::string refusal(std::string_view text) {
  // The refusal quotes the input exactly as given, untrimmed: " 1.2 " appears with its spaces.
  return std::string("numéro de version invalide : « ") + std::string(text) + " » (attendu : x.y.z)";
}
}  // namespace

// Each part is read as an unsigned 32-bit value with any number of leading zeros, up to
// 4294967295. Trimming includes the no-break space and the ideographic space.
TEST(ParseVersion, Accepted) {
  struct Case {
    const char* text;
    VersionNumber expected;
  } cases[] = {
      {"1.2.3", {1, 2, 3}},
      {" 1.2.3 ", {1, 2, 3}},
      {"\t1.2.3\n", {1, 2, 3}},
      {"\u00a01.2.3\u3000", {1, 2, 3}},  // Unicode white space is trimmed too
      {"01.002.3", {1, 2, 3}},
      {"0.0.0", {0, 0, 0}},
      {"4294967295.0.00000000004294967295", {4294967295u, 0, 4294967295u}},
  };
  for (const auto& c : cases) {
    auto parsed = parse_version(c.text);
    EXPECT_TRUE(parsed) << c.text;
    if (!parsed) continue;
    EXPECT_EQ(*parsed, c.expected) << c.text;
  }
  // text() prints the canonical form, so "01.002.3" comes back as "1.2.3".
  EXPECT_EQ(parse_version("01.002.3")->text(), "1.2.3");
  EXPECT_EQ((VersionNumber{1, 10, 0}.text()), "1.10.0");
}

TEST(ParseVersion, RefusedWithUntrimmedInput) {
  // Refused inputs include 4294967296 (one past the 32-bit maximum), signs, spaces inside the
  // number, empty parts, a fourth part and non-ASCII digits.
  for (const char* text : {"1.2", "1.2.3.4", "1..3", "1.2.x", "+1.2.3", "-1.2.3", "4294967296.0.0", "", " ", "1.2.3.",
                           ".1.2", "1. 2.3", "1.2.3 x", " 1.2 ", "١.٢.٣"}) {
    auto parsed = parse_version(text);
    ASSERT_FALSE(parsed) << text;
    EXPECT_EQ(parsed.error(), refusal(text));
  }
}

TEST(VersionNumber, Order) {
  // The order is numeric part by part, not textual, so 1.10.0 is above 1.9.9.
  EXPECT_GT((VersionNumber{1, 10, 0}), (VersionNumber{1, 9, 9}));
  EXPECT_GT((VersionNumber{2, 0, 0}), (VersionNumber{1, 99, 99}));
  EXPECT_GT((VersionNumber{0, 0, 4294967295u}), (VersionNumber{0, 0, 2147483648u}));  // unsigned comparison
  EXPECT_EQ((VersionNumber{1, 2, 3}), *parse_version("01.2.03"));
  EXPECT_LT((VersionNumber{1, 2, 3}), (VersionNumber{1, 2, 4}));
}

// In this table 0.7.0 is not newer and 0.7.1 is, so an equal version counts as not newer. Text
// that does not parse is never newer, and surrounding spaces are trimmed first.
TEST(IsNewerThanLauncher, Table) {
  struct Case {
    const char* text;
    bool expected;
  } cases[] = {{"0.7.0", false}, {"0.7.1", true},  {"0.10.0", true}, {"1.0.0", true},
               {"0.6.9", false}, {"abc", false},   {"", false},      {" 0.8.0 ", true}};
  for (const auto& c : cases) EXPECT_EQ(is_newer_than_launcher(c.text), c.expected) << c.text;
}

TEST(Layout, VersionFolder) {
  // The folder name uses the canonical text, not the text the version was parsed from.
  EXPECT_EQ(version_folder("/jeu", *parse_version("01.002.3")), std::filesystem::path("/jeu/versions/1.2.3"));
}

// Only the presence of .vmr-complet is checked: an empty version folder is not complete, while a
// folder or a file named .vmr-complet is.
TEST(Layout, CompleteMarkerOfAnyKind) {
  TempFolder game;
  VersionNumber v{1, 2, 3};
  EXPECT_FALSE(is_complete(game.path(), v));
  std::filesystem::create_directories(version_folder(game.path(), v));
  EXPECT_FALSE(is_complete(game.path(), v));
  std::filesystem::create_directories(version_folder(game.path(), v) / ".vmr-complet");
  EXPECT_TRUE(is_complete(game.path(), v));
  std::filesystem::remove(version_folder(game.path(), v) / ".vmr-complet");
  // Wine makes no symbolic links: there the link case is left out.
  std::error_code no_link;
  std::filesystem::create_symlink("/nulle/part", version_folder(game.path(), v) / ".vmr-complet", no_link);
  if (!no_link) {
    EXPECT_TRUE(is_complete(game.path(), v));  // even a dangling link is an entry
  }
}

// A record is either an object with "version" and "precedente" (each a string or null), or a
// two-element array [version, previous-or-null]. Strings are returned untrimmed. A duplicate key,
// a wrong type, a wrong array length, trailing text, a byte that is not valid UTF-8 or an empty
// file all give a fully empty record, never a partial one.
TEST(VersionRecord, Reading) {
  struct Case {
    const char* text;
    std::optional<std::string> version;
    std::optional<std::string> precedente;
  } cases[] = {
      {R"({"version": "1.2.3"})", "1.2.3", std::nullopt},
      {R"({"version": "1.2.3", "precedente": "1.1.0"})", "1.2.3", "1.1.0"},
      {R"({"precedente": "1.1.0", "autre": [1, 2], "version": null})", std::nullopt, "1.1.0"},
      {R"(["1.2.3", null])", "1.2.3", std::nullopt},
      {R"(["1.2.3", "1.0.0"])", "1.2.3", "1.0.0"},
      {R"({"version": " 01.2.3 "})", " 01.2.3 ", std::nullopt},
      // Everything below reads as an empty record.
      {R"({"version": "1.2.3", "version": "1.2.4"})", std::nullopt, std::nullopt},
      {R"({"version": 123})", std::nullopt, std::nullopt},
      {R"({"version": "1.2.3", "precedente": false})", std::nullopt, std::nullopt},
      {R"(["1.2.3"])", std::nullopt, std::nullopt},
      {R"(["1.2.3", null, null])", std::nullopt, std::nullopt},
      {R"("1.2.3")", std::nullopt, std::nullopt},
      {R"({"version": "1.2.3"} x)", std::nullopt, std::nullopt},
      {"{\"version\": \"1.2.\xff\"}", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    TempFolder game;
    write_file(game / "actuelle.json", c.text);
    EtatFichier record = read_version_record(game.path());
    EXPECT_EQ(record.version, c.version) << c.text;
    EXPECT_EQ(record.precedente, c.precedente) << c.text;
  }
  TempFolder empty;
  EXPECT_FALSE(read_version_record(empty.path()).version);
  // A missing actuelle.json and a missing game folder both read as an empty record rather than an
  // error.
  EXPECT_FALSE(read_version_record(empty / "absent").version);
}

TEST(VersionRecord, InstalledNeedsTheCompleteMarker) {
  TempFolder game;
  // The recorded "01.2.3" is parsed, so its marker is looked up under the canonical
  // versions/1.2.3.
  write_file(game / "actuelle.json", R"({"version": "01.2.3", "precedente": "1.1.0"})");
  EXPECT_FALSE(installed_version(game.path()));
  std::filesystem::create_directories(game / "versions/1.2.3/.vmr-complet");  // a folder counts
  EXPECT_EQ(installed_version(game.path()), (VersionNumber{1, 2, 3}));
  EXPECT_FALSE(previous_version(game.path()));
  // previous_version needs its own marker, just as the installed one does; here an empty file
  // serves as the marker.
  write_file(game / "versions/1.1.0/.vmr-complet", "");
  EXPECT_EQ(previous_version(game.path()), (VersionNumber{1, 1, 0}));

  write_file(game / "actuelle.json", R"({"version": "pas une version"})");
  EXPECT_FALSE(installed_version(game.path()));
  // The array form feeds installed_version the same way. A null previous gives no
  // previous_version.
  write_file(game / "actuelle.json", R"(["1.2.3", null])");
  EXPECT_EQ(installed_version(game.path()), (VersionNumber{1, 2, 3}));
  EXPECT_FALSE(previous_version(game.path()));
}

namespace {
struct RecordedWaits {
  std::vector<std::chrono::milliseconds> waits;
  // The lambda captures this, so recorded must outlive every call to the RetryWait it returns.
  // Each requested delay is stored instead of slept.
  RetryWait wait() {
    return [this](std::chrono::milliseconds d) { waits.push_back(d); };
  }
};
// generic_category codes compare equal to what with_file_retries returns, so the EXPECT_EQ on
// result is meaningful.
std::error_code err(int code) { return {code, std::generic_category()}; }
}  // namespace

// EBUSY, EACCES and ETXTBSY are retried; ENOENT, ENOSPC and EIO stop at once. There are at most
// five calls, with waits of 500, 1500, 3000 and 5000 ms between them, and the last error is
// returned. For example, EACCES then EIO makes two calls, one wait, and returns EIO.
TEST(FileRetries, RetryRule) {
  struct Case {
    const char* name;
    std::vector<std::error_code> results;  // one per call; the last repeats
    int expected_calls;
    std::error_code expected;
    std::vector<std::chrono::milliseconds> expected_waits;
  } cases[] = {
      {"success", {{}}, 1, {}, {}},
      {"transient then success", {err(EBUSY), err(EACCES), {}}, 3, {}, {500ms, 1500ms}},
      {"always locked", {err(EBUSY)}, 5, err(EBUSY), {500ms, 1500ms, 3000ms, 5000ms}},
      {"succeeds at the fifth", {err(ETXTBSY), err(ETXTBSY), err(ETXTBSY), err(ETXTBSY), {}}, 5, {},
       {500ms, 1500ms, 3000ms, 5000ms}},
      {"not found is not retried", {err(ENOENT)}, 1, err(ENOENT), {}},
      {"disk full is not retried", {err(ENOSPC)}, 1, err(ENOSPC), {}},
      {"locked then another error", {err(EACCES), err(EIO)}, 2, err(EIO), {500ms}},
  };
  for (const auto& c : cases) {
    RecordedWaits recorded;
    int calls = 0;
    std::error_code result = with_file_retries(
        [&] {
          // The index is clamped to the last entry, so a one-entry list answers the same on every
          // call.
          auto r = c.results[std::min<std::size_t>(calls, c.results.size() - 1)];
          ++calls;
          return r;
        },
        recorded.wait());
    EXPECT_EQ(calls, c.expected_calls) << c.name;
    EXPECT_EQ(result, c.expected) << c.name;
    EXPECT_EQ(recorded.waits, c.expected_waits) << c.name;
  }
}

TEST(FileRetries, ProcessWideWaitIsUsedAndRestored) {
  RecordedWaits recorded;
  // The process-wide wait is used when none is passed. Setting an empty function afterwards
  // restores the real sleep, which the second half relies on.
  set_file_retry_wait(recorded.wait());
  EXPECT_EQ(with_file_retries([] { return err(EBUSY); }), err(EBUSY));
  set_file_retry_wait({});
  // Four waits mean five calls, the same rule as with an injected wait.
  EXPECT_EQ(recorded.waits.size(), 4u);

  // The real sleep, once: a locked file that frees itself is retried after 0.5 s.
  int calls = 0;
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(with_file_retries([&] { return ++calls == 1 ? err(EBUSY) : std::error_code(); }));
  EXPECT_EQ(calls, 2);
  // The first retry really sleeps at least 500 ms before the second call succeeds.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 500ms);
}

TEST(RemovePath, FilesFoldersLinksAndAbsence) {
  TempFolder root;
  RecordedWaits recorded;
  // Absence is success, even when the parents are missing too.
  EXPECT_FALSE(remove_path_with_retries(root / "absent", recorded.wait()));
  EXPECT_FALSE(remove_path_with_retries(root / "absent/plus/loin", recorded.wait()));

  write_file(root / "fichier", "x");
  EXPECT_FALSE(remove_path_with_retries(root / "fichier", recorded.wait()));
  EXPECT_FALSE(std::filesystem::exists(root / "fichier"));

  write_file(root / "dossier/a/b/c.txt", "x");
  write_file(root / "dossier/d.txt", "x");
  // Folders are removed with their whole contents.
  EXPECT_FALSE(remove_path_with_retries(root / "dossier", recorded.wait()));
  EXPECT_FALSE(std::filesystem::exists(root / "dossier"));

  // A link to a folder goes; the folder it points to stays (Wine makes no
  // symbolic links: there this part is left out).
  write_file(root / "cible/garde.txt", "x");
  std::error_code no_link;
  std::filesystem::create_directory_symlink(root / "cible", root / "lien", no_link);
  if (!no_link) {
    EXPECT_FALSE(remove_path_with_retries(root / "lien", recorded.wait()));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(root / "lien")));
    EXPECT_TRUE(std::filesystem::exists(root / "cible/garde.txt"));
  }
  // No removal failed, so no wait was ever requested.
  EXPECT_TRUE(recorded.waits.empty());
}
