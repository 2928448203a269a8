/*
 * Tests the step that turns a downloaded zip into a version folder. It checks which entry names
 * become relative paths, and how extract_archive fills a staging folder or refuses an archive
 * while leaving nothing behind. It checks how install_archive moves a staging folder to the final
 * version folder with an empty completion marker, and how path lengths are checked against a
 * limit. Most tests work in a TempFolder and compare its whole sorted tree afterwards, which
 * proves that nothing was written outside the expected places.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "commun/dossier_temporaire.hpp"
#include "maj/extraction.hpp"
#include "plateforme/plateforme.hpp"
#include "commun/fabrique_zip.hpp"

namespace fs = std::filesystem;
using maj::UpdateErrorKind;
using vmr_tests::make_zip;
using vmr_tests::read_file;
using vmr_tests::TempFolder;
using vmr_tests::write_file;
using vmr_tests::ZipEntry;

namespace {

// Turns every backslash into a forward slash, so "data\\file.bin" becomes "data/file.bin". The
// tables can then write Windows-style names and still hand entry_relative_path a "/"-separated
// name.
std::string slashed(std::string name) {
  std::replace(name.begin(), name.end(), '\\', '/');
  return name;
}

// Lists every entry below root, folders as well as files, as a "/"-separated relative path.
// Sorting makes the result independent of iteration order. Root itself is not listed, so an empty
// folder gives an empty vector. A root that does not exist makes the iterator throw.
std::vector<std::string> tree(const fs::path& root) {
  std::vector<std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    out.push_back(fs::relative(entry.path(), root).generic_string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Concatenates n copies of piece; n = 0 gives an empty string. Used for the length limits:
// repeat("a", 255) is 255 bytes, while repeat of a 4-byte emoji counts two UTF-16 units per copy.
std::string repeat(std::string_view piece, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

}  // namespace

// Only acceptance is checked. Lengths are counted in UTF-16 units. 255 'a' pass and 256 fail. 127
// emoji (254 units) plus "a" make 255 and pass, while 128 emoji make 256 and fail.
TEST(EntryNames, Table) {
  struct Case {
    std::string name;
    bool accepted;
  } cases[] = {
      // escaping the folder
      {"..\\evil.dll", false},
      {"/abs.txt", false},
      {"C:\\x.txt", false},
      {"C:x.txt", false},
      {"a/../../b", false},
      {"ok/../x", false},
      {"\\\\server\\share\\x", false},
      {"\\\\?\\C:\\x", false},
      {"//./COM1", false},
      {"", false},
      {"./", false},
      {".", false},
      // Windows file names
      {"aux.txt", false},
      {"Con", false},
      {"CON.txt", false},
      {"aux", false},
      {"x/prn.tar.gz", false},
      {"nul ", false},
      {"aux .txt", false},
      {"com1.log", false},
      {"LPT\u00B3", false},
      {"COM\u00B9", false},
      {"com\u00B2.txt", false},
      {"CLOCK$", false},
      {"conin$.x", false},
      {"CONOUT$", false},
      {"name.", false},
      {"a<b", false},
      {"a>b", false},
      {"a\"b", false},
      {"a|b", false},
      {"a?b", false},
      {"a*b", false},
      {"tab\there", false},
      {"del\x7f", false},
      {"trailing space /x", false},
      {"bad\xff", false},
      {repeat("a", 256), false},
      {repeat("\U0001F600", 128), false},  // 256 UTF-16 units
      // accepted
      {"com10.txt", true},
      {"COM0", true},
      {"console.txt", true},
      {"auxiliary", true},
      {"LPT\u2074", true},  // only ¹ ² ³ are reserved
      {"COM1x", true},
      {"Velmora.exe", true},
      {"data/", true},
      {"./data/file.bin", true},
      {"data\\file.bin", true},
      {"a//b", true},
      {"été/noël.txt", true},
      {".hidden", true},
      {repeat("a", 255), true},
      {repeat("\U0001F600", 127) + "a", true},
  };
  // Names are slashed first, so "C:\\x.txt" arrives as "C:/x.txt" and the UNC form as
  // "//server/share/x". The name is printed on failure so the failing row can be found.
  for (const auto& c : cases) {
    EXPECT_EQ(maj::entry_relative_path(slashed(c.name)).has_value(), c.accepted) << "« " << c.name << " »";
  }
}

// Normalisation drops "." components, doubled separators and a trailing slash: "data/./x//y/"
// gives "data/x/y".
TEST(EntryNames, DotComponentsAndBackslashesLandInTheSamePlace) {
  EXPECT_EQ(maj::entry_relative_path("./data/file.bin"), fs::path("data/file.bin"));
  EXPECT_EQ(maj::entry_relative_path(slashed("data\\file.bin")), fs::path("data/file.bin"));
  EXPECT_EQ(maj::entry_relative_path("data/./x//y/"), fs::path("data/x/y"));
}

// Each hostile entry goes into a fresh archive after two harmless entries. The refusal must carry
// invalid_update and the case's exact detail.
TEST(Extraction, HostileArchivesAreRefusedBeforeAnythingIsWritten) {
  for (const auto& c : vmr_tests::hostile_entries()) {
    TempFolder temp;
    const fs::path archive = temp / "client.zip";
    // A harmless entry first: the refusal must still come before it is written.
    ASSERT_TRUE(make_zip(archive, {{"Velmora.exe", "jeu"}, {"data/ok.txt", "ok"}, c.entry})) << c.entry.name;
    const fs::path staging = temp / "jeu" / "versions" / "1.0.0.partiel";

    auto result = maj::extract_archive(archive, staging);
    EXPECT_FALSE(result) << c.entry.name;
    // error() may only be read on a failed result, so an accepted archive (already reported by the
    // line above) skips the remaining checks.
    if (result) continue;
    EXPECT_EQ(result.error().kind, UpdateErrorKind::invalid_update);
    EXPECT_EQ(result.error().detail, c.detail);
    // Only the archive may remain. Neither the staging folder nor its parents jeu and versions may
    // have been created.
    EXPECT_EQ(tree(temp.path()), std::vector<std::string>{"client.zip"}) << c.entry.name;
  }
}

// Covers a "./" prefix, a backslash separator, an explicit folder entry ("vide/"), parent folders
// that no entry names, a 100000-byte file, and Unix modes. 0100755 is a regular file with
// rwxr-xr-x and 0100644 one with rw-r--r--.
TEST(Extraction, WritesFilesFoldersAndExecuteBits) {
  TempFolder temp;
  const fs::path archive = temp / "client.zip";
  ASSERT_TRUE(make_zip(archive, {
                                     {"Velmora.exe", "binaire", 0100755},
                                     {"./data/file.bin", "un"},
                                     {"data\\other.bin", "deux", 0100644},
                                     {"vide/", "", std::nullopt, true},
                                     {"deep/a/b/c.txt", "trois"},
                                     {"big.bin", std::string(100000, 'z')},
                                 }));
  const fs::path staging = temp / "versions" / "1.0.0.partiel";
  ASSERT_TRUE(maj::extract_archive(archive, staging));

  // Both "./data/file.bin" and "data\\other.bin" land in "data". deep, deep/a and deep/a/b are
  // created implicitly, and nothing else appears.
  EXPECT_EQ(tree(staging), (std::vector<std::string>{"Velmora.exe", "big.bin", "data", "data/file.bin",
                                                     "data/other.bin", "deep", "deep/a", "deep/a/b", "deep/a/b/c.txt",
                                                     "vide"}));
  EXPECT_EQ(read_file(staging / "data" / "file.bin"), "un");
  EXPECT_EQ(read_file(staging / "data" / "other.bin"), "deux");
  EXPECT_EQ(read_file(staging / "deep" / "a" / "b" / "c.txt"), "trois");
  EXPECT_EQ(read_file(staging / "big.bin"), std::string(100000, 'z'));
  EXPECT_TRUE(fs::is_directory(staging / "vide"));
  EXPECT_TRUE(fs::is_empty(staging / "vide"));

  // Execute bits mean something only where the game runs from a Unix file system.
  if (plateforme::files_have_execute_bits()) {
    // All three execute bits. Velmora.exe (0755) must have every one. other.bin (0644) and
    // file.bin (no mode given) must have none.
    const auto exec = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
    EXPECT_EQ(fs::status(staging / "Velmora.exe").permissions() & exec, exec);
    EXPECT_EQ(fs::status(staging / "data" / "other.bin").permissions() & exec, fs::perms::none);
    EXPECT_EQ(fs::status(staging / "data" / "file.bin").permissions() & exec, fs::perms::none);
  }
}

// Content that is not a zip at all is an invalid update, reported with the "zip illisible" prefix.
// The staging folder must not be created.
TEST(Extraction, UnreadableArchiveIsAnInvalidUpdate) {
  TempFolder temp;
  write_file(temp / "client.zip", "ceci n'est pas un zip, mais assez long pour en avoir l'air........");
  auto result = maj::extract_archive(temp / "client.zip", temp / "staging");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, UpdateErrorKind::invalid_update);
  EXPECT_TRUE(result.error().detail.starts_with("zip illisible : ")) << result.error().detail;
  EXPECT_FALSE(fs::exists(temp / "staging"));
}

// A missing archive counts as cannot_write rather than invalid_update: the failure lies in
// reaching the file, not in what it contains.
TEST(Extraction, MissingArchiveIsAFileError) {
  TempFolder temp;
  auto result = maj::extract_archive(temp / "absent.zip", temp / "staging");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, UpdateErrorKind::cannot_write);
  EXPECT_FALSE(fs::exists(temp / "staging"));
}

// A readable archive whose entry data no longer matches its CRC. The failure appears only while
// writing the entry, so it is cannot_write and its detail names the destination file.
TEST(Extraction, DamagedEntryDataCountsAsAWriteFailure) {
  TempFolder temp;
  const fs::path archive = temp / "client.zip";
  const std::string content(4096, 'Q');
  {
    int error = 0;
    // The archive is built directly with libzip. zip_source_buffer with freep 0 does not take
    // ownership of content, which must stay alive until zip_close, where libzip reads it.
    zip_t* za = zip_open(archive.string().c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(za, nullptr);
    zip_source_t* source = zip_source_buffer(za, content.data(), content.size(), 0);
    zip_int64_t index = zip_file_add(za, "Velmora.exe", source, 0);
    ASSERT_GE(index, 0);
    // Stored uncompressed, so the 4096 'Q' bytes appear verbatim in the file and find() can locate
    // them.
    zip_set_file_compression(za, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
    ASSERT_EQ(zip_close(za), 0);
  }
  std::string bytes = read_file(archive);
  auto at = bytes.find(content);
  ASSERT_NE(at, std::string::npos);
  // Offset 100 lies inside the entry data, so the headers stay intact and only the data check
  // fails.
  bytes[at + 100] = 'R';  // the stored CRC no longer matches
  write_file(archive, bytes);

  auto result = maj::extract_archive(archive, temp / "staging");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, UpdateErrorKind::cannot_write);
  EXPECT_TRUE(result.error().detail.starts_with("extraction de " + (temp / "staging" / "Velmora.exe").string() + " : "))
      << result.error().detail;
}

// Members are initialised in declaration order, so temp exists before the paths built from it.
// SetUp creates only jeu/tmp; versions is left for install_archive to create.
class InstallArchive : public ::testing::Test {
 protected:
  TempFolder temp;
  fs::path game = temp / "jeu";
  fs::path archive = temp / "jeu" / "tmp" / "client-1.0.0.zip";
  maj::VersionNumber version{1, 0, 0};
  fs::path staging = temp / "jeu" / "versions" / "1.0.0.partiel";
  fs::path final_folder = temp / "jeu" / "versions" / "1.0.0";

  void SetUp() override { fs::create_directories(archive.parent_path()); }
};

// Leftovers in both the staging folder and an unmarked final folder must be replaced. The result
// holds only the archive's content plus an empty ".vmr-complet". The staging folder and the
// archive must both be gone, and is_complete must see the version.
TEST_F(InstallArchive, ReplacesLeftoversAndMarksTheVersionComplete) {
  ASSERT_TRUE(make_zip(archive, {{"Velmora.exe", "jeu"}, {"data/a.txt", "a"}}));
  write_file(staging / "reste-d-avant.txt", "x");
  write_file(final_folder / "ancien.txt", "x");  // an unfinished earlier folder

  ASSERT_TRUE(maj::install_archive(game, version, archive));
  EXPECT_EQ(tree(final_folder), (std::vector<std::string>{".vmr-complet", "Velmora.exe", "data", "data/a.txt"}));
  EXPECT_EQ(fs::file_size(final_folder / ".vmr-complet"), 0u);
  EXPECT_FALSE(fs::exists(staging));
  EXPECT_FALSE(fs::exists(archive));
  EXPECT_TRUE(maj::is_complete(game, version));
}

// The entry name uses a backslash and is not slashed, so the extractor itself must treat "\\" as a
// separator. Extraction succeeds, the later root check fails, and staging, final folder and
// archive are all removed.
TEST_F(InstallArchive, ExecutableOnlyInASubfolderIsRefusedAfterExtraction) {
  ASSERT_TRUE(make_zip(archive, {{"bin\\Velmora.exe", "jeu"}}));
  auto result = maj::install_archive(game, version, archive);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, UpdateErrorKind::invalid_update);
  EXPECT_EQ(result.error().detail, "le zip ne contient pas Velmora.exe à sa racine");
  EXPECT_FALSE(fs::exists(staging));
  EXPECT_FALSE(fs::exists(final_folder));
  EXPECT_FALSE(fs::exists(archive));
}

// The escaping entry is refused. Afterwards only jeu and jeu/tmp remain: the archive is deleted
// and no versions folder exists.
TEST_F(InstallArchive, RefusedArchiveLeavesNoStagingFolderAndNoArchive) {
  ASSERT_TRUE(make_zip(archive, {{"Velmora.exe", "jeu"}, {"../../evil.dll", "x"}}));
  auto result = maj::install_archive(game, version, archive);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, UpdateErrorKind::invalid_update);
  EXPECT_EQ(tree(temp.path()), (std::vector<std::string>{"jeu", "jeu/tmp"}));
}

// Lengths counted with the longest temporary suffix (".vmr-reprise", 12) for
// a file, and 12 kept for a name inside a folder.
TEST(PathLengths, Table) {
  // "/j" plus a separator counts 3. A file of 244 gives 3 + 244 + 12 = 259, which fits a limit of
  // 259; 245 gives 260 and is refused. Folders keep the same 12. With a limit of 32767, 3 + 245 +
  // 1 + 250 + 12 = 511 fits, and empty lists always fit.
  const fs::path staging = "/j";  // 2 characters, then a separator
  const struct {
    const char* name;
    std::vector<fs::path> files;
    std::vector<fs::path> folders;
    std::size_t longest;
    bool fits;
  } cases[] = {
      {"fichier au plus juste", {repeat("f", 244)}, {}, 259, true},
      {"fichier d'un caractère de trop", {repeat("f", 245)}, {}, 259, false},
      {"dossier au plus juste", {}, {repeat("d", 244)}, 259, true},
      {"dossier d'un caractère de trop", {}, {repeat("d", 245)}, 259, false},
      {"dossier d'un fichier", {fs::path(repeat("d", 245)) / "a"}, {}, 259, false},
      {"chemins longs permis", {fs::path(repeat("d", 245)) / repeat("f", 250)}, {}, 32767, true},
      {"rien à écrire", {}, {}, 259, true},
  };
  for (const auto& c : cases) {
    auto checked = maj::check_path_lengths(staging, c.files, c.folders, c.longest);
    EXPECT_EQ(checked.has_value(), c.fits) << c.name;
    // Every refusal must be path_too_long, with a detail starting "chemin trop long : ".
    if (!checked) {
      EXPECT_EQ(checked.error().kind, UpdateErrorKind::path_too_long) << c.name;
      EXPECT_TRUE(checked.error().detail.starts_with("chemin trop long : ")) << checked.error().detail;
    }
  }
}

// Deeper than the system takes: refused before anything is written.
TEST(Extraction, ArchiveTooDeepForTheSystemIsRefusedBeforeWriting) {
  TempFolder temp;
  const fs::path archive = temp / "client.zip";
  std::string deep;
  // Twenty components of 240 characters, each with a separator, put carte.txt about 4820
  // characters below the staging folder.
  for (int i = 0; i < 20; ++i) deep += repeat("p", 240) + "/";
  ASSERT_TRUE(make_zip(archive, {{"Velmora.exe", "jeu"}, {deep + "carte.txt", "loin"}}));
  auto result = maj::extract_archive(archive, temp / "jeu" / "versions" / "1.0.0.partiel");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, UpdateErrorKind::path_too_long) << result.error().detail;
  // Only the archive remains, so the length check ran before any folder was created.
  EXPECT_EQ(tree(temp.path()), std::vector<std::string>{"client.zip"});
}
