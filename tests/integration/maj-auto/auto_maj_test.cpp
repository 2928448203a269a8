/*
 * Integration tests of the launcher's self-update. They first check the two pure helpers,
 * side-file naming and relaunch arguments. Then they run the whole update through the bench
 * against the local server, checking four things: the one text the player reads, the detail in the
 * captured log, how often the download path was requested, and which files stand in the
 * executable's folder. A swap hook lets a test act between steps, for example making a file
 * immutable, swapping the path for a folder or deleting the new file, to reach each failure path.
 * remove_self_update_leftovers is then called to check what the next start cleans up.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <thread>

#include "commun/fichier_immuable.hpp"
#include "commun/journal_capture.hpp"
#include "commun/langue.hpp"
#include "integration/maj-auto/banc_launcher.hpp"
#include "maj/auto_maj.hpp"
#include "maj/versions.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vmr_tests::Immutable;
using vmr_tests::LauncherBench;
using vmr_tests::log_text;
using vmr_tests::read_file;
using vmr_tests::write_file;

namespace {

// The player's text when the version is not newer, the sha256 is missing or malformed, or a
// signature does not match.
const std::string not_authenticated_text =
    "La nouvelle version du launcher n'est pas authentifiée : elle a été refusée. Prévenez l'organisateur de la "
    "partie.";
// The banner offers no Retry: the damaged download sends the player back to
// its own button.
const std::string damaged_text =
    "Le launcher téléchargé est abîmé ; l'ancienne version reste en place. Réessayez avec « Mettre à jour le "
    "launcher » ; si cela continue, prévenez l'organisateur de la partie.";
// The player's text for failures that may be the connection: another host, an HTTP error, or a
// body over the size limit.
const std::string generic_text =
    "Le launcher n'a pas pu se mettre à jour ; l'ancienne version reste en place. Vérifiez votre connexion, puis "
    "réessayez.";
// A file that stays locked, and a relaunch that fails, are not about the connection.
const std::string locked_text =
    "Le launcher n'a pas pu se mettre à jour : un fichier est bloqué, peut-être par votre antivirus. L'ancienne "
    "version reste en place ; réessayez dans un instant.";

// A substring search, so a test can match the fixed start of a detail whose end varies, such as
// the digest actually obtained.
bool logged(std::string_view text) { return log_text().find(text) != std::string::npos; }

// Unlike old_bytes, which writes ancien.txt, this program writes relance.txt, so a run shows which
// launcher answered.
std::string new_program() { return vmr_tests::recording_program("relance.txt", "nouveau launcher 0.8.0"); }

// The relaunch runs in its own process, so the file appears later; this polls up to 1000 times
// every 10 ms, about ten seconds, and then reports whether it exists.
bool wait_for_file(const fs::path& path) {
  for (int i = 0; i < 1000 && !fs::exists(path); ++i) std::this_thread::sleep_for(10ms);
  return fs::exists(path);
}

// Each test gets a fresh bench; the base TearDown gives the retry wait back.
class SelfUpdate : public vmr_tests::SelfUpdateTest {
 protected:
  void SetUp() override {
    SelfUpdateTest::SetUp();
    // When the base set-up skipped the test, the bench is unusable and no hook is installed.
    if (IsSkipped()) return;
    // A locked file does not cost ten seconds of retries here.
    maj::set_file_retry_wait([](std::chrono::milliseconds) {});
  }

  // The running executable is as it was, and nothing was left beside it
  // except the names given.
  void expect_untouched(const std::vector<std::string>& also = {}) {
    // Checks the bytes and not only that the file exists, so a half-written swap fails here.
    EXPECT_EQ(read_file(bench.executable()), LauncherBench::old_bytes());
    std::vector<std::string> expected = also;
    // bench.files() lists the executable too, sorted, so the expected list gets the same name and
    // order.
    expected.push_back("velmora-launcher");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(bench.files(), expected);
  }
};

}  // namespace

// Each side file is the stem, then the word, then ".exe". A name without an extension still gets
// ".exe". An empty stem (".exe" or "..") falls back to "vmr-launcher", and a relative path stays
// relative.
TEST(SiblingExePath, BuildsSideFilesFromTheStem) {
  struct Case {
    const char* executable;
    const char* word;
    const char* expected;
  };
  const Case cases[] = {
      {"/jeux/Launcher.exe", "nouveau", "/jeux/Launcher.nouveau.exe"},
      {"/jeux/Launcher.exe", "old", "/jeux/Launcher.old.exe"},
      {"/jeux/launcher.beta.exe", "nouveau", "/jeux/launcher.beta.nouveau.exe"},
      {"/jeux/velmora-launcher", "old", "/jeux/velmora-launcher.old.exe"},
      {"/jeux/.exe", "old", "/jeux/vmr-launcher.old.exe"},
      {"/jeux/launcher.", "nouveau", "/jeux/launcher.nouveau.exe"},
      {"/jeux/..", "old", "/jeux/vmr-launcher.old.exe"},
      {"velmora.exe", "old", "velmora.old.exe"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(maj::sibling_exe_path(c.executable, c.word), fs::path(c.expected)) << c.executable;
  }
}

TEST(RelaunchArguments, DropsTheProgramAndEveryMarkerThenAddsOne) {
  using V = std::vector<std::string>;
  // The program name is dropped, and the one marker is removed and appended at the end:
  // {"launcher.exe", "--apres-maj", "--serveur-maj", "x"} gives {"--serveur-maj", "x",
  // "--apres-maj"}.
  EXPECT_EQ(maj::relaunch_arguments({"launcher.exe", "--apres-maj", "--serveur-maj", "x"}),
            (V{"--serveur-maj", "x", "--apres-maj"}));
  EXPECT_EQ(maj::relaunch_arguments({"launcher.exe"}), (V{"--apres-maj"}));
  // Even with no program name, the result holds the marker.
  EXPECT_EQ(maj::relaunch_arguments({}), (V{"--apres-maj"}));
  // Only the exact marker goes; look-alikes are ordinary arguments.
  EXPECT_EQ(maj::relaunch_arguments({"l", "--APRES-MAJ", "--apres-maj=1", "--apres-maj", "--apres-maj"}),
            (V{"--APRES-MAJ", "--apres-maj=1", "--apres-maj"}));
}

TEST_F(SelfUpdate, ReplacesTheExecutableKeepsTheOldOneAndRelaunchesWithTheMarker) {
  auto entry = bench.publish(new_program());
  ASSERT_TRUE(entry);
  // Upper case and white space around the digest are accepted.
  std::string digest = *entry->sha256;
  // The cast to unsigned char keeps std::toupper defined for every byte value.
  std::ranges::transform(digest, digest.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  entry->sha256 = " " + digest + "\n";

  // The arguments already carry the marker, so the relance.txt check below shows that it ends up
  // only once, at the end.
  auto result = vmr_tests::run_self_update(bench.inputs(*entry, {bench.executable().string(), "--apres-maj", "--serveur-maj", "x"}));
  ASSERT_TRUE(result) << result.error() << "\n" << log_text();

  EXPECT_EQ(read_file(bench.executable()), new_program());
  EXPECT_EQ(read_file(bench.old()), LauncherBench::old_bytes());
  EXPECT_FALSE(fs::exists(bench.fresh()));
  // The new executable must keep the owner's execute bit, or the relaunch could not start it.
  EXPECT_EQ(fs::status(bench.executable()).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
  // Existence is not enough: the shell's redirection creates the file before printf fills it, so
  // the next loop also waits for content.
  ASSERT_TRUE(wait_for_file(bench.folder() / "relance.txt"));
  // Written by the new program, in the executable's folder.
  for (int i = 0; i < 500 && read_file(bench.folder() / "relance.txt").empty(); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(read_file(bench.folder() / "relance.txt"), "--serveur-maj\nx\n--apres-maj\n");
  EXPECT_TRUE(logged("launcher 0.8.0 installé, relancement")) << log_text();

  // The next start removes the old executable, and says so.
  vmr_tests::clear_log();
  // Run as the next start would; the new launcher at the path must survive it.
  maj::remove_self_update_leftovers(bench.executable());
  EXPECT_FALSE(fs::exists(bench.old()));
  EXPECT_TRUE(logged(bench.old().string() + " supprimé")) << log_text();
  EXPECT_EQ(read_file(bench.executable()), new_program());
}

TEST_F(SelfUpdate, RefusedEntriesChangeNothingBesideTheExecutable) {
  auto published = bench.publish(new_program());
  ASSERT_TRUE(published);
  // Server addresses never reach the log: the scrubber writes this instead.
  const std::string address = "[adresse]";
  // reaches_server says whether the entry passes the local checks, so exactly one download request
  // is made.
  struct Case {
    const char* name;
    std::function<void(maj::InfoLauncher&)> change;
    std::string text;
    std::string detail;
    bool reaches_server;
  };
  // The first five cases are refused before any request; the last four fail on what the server
  // returns, after the download or during it.
  const std::vector<Case> cases = {
      {"not newer", [](auto& e) { e.version = "0.7.0"; }, not_authenticated_text,
       "mise à jour du launcher : launcher 0.7.0 pas plus récent que 0.7.0 : refusé", false},
      {"sha256 absent", [](auto& e) { e.sha256.reset(); }, not_authenticated_text,
       "mise à jour du launcher : version.json : sha256 du launcher absent ou invalide", false},
      {"sha256 too short", [](auto& e) { e.sha256 = e.sha256->substr(1); }, not_authenticated_text,
       "version.json : sha256 du launcher absent ou invalide", false},
      {"sha256 not hexadecimal", [](auto& e) { (*e.sha256)[5] = 'g'; }, not_authenticated_text,
       "version.json : sha256 du launcher absent ou invalide", false},
      {"other host", [](auto& e) { e.url = "http://autre-hote.example/launcher.exe"; }, generic_text,
       "mise à jour du launcher : ", false},
      {"wrong digest", [](auto& e) { e.sha256 = std::string(64, 'a'); }, damaged_text,
       address + " : empreinte incorrecte (attendu " + std::string(64, 'a') + ", obtenu ", true},
      {"signatureVersion absent", [](auto& e) { e.signatureVersion.reset(); }, not_authenticated_text,
       address + " : version 0.8.0 : ", true},
      {"signature of other bytes", [](auto& e) { e.signature = e.signatureVersion; }, not_authenticated_text,
       address + " : ", true},
      {"not found", [](auto& e) { e.url = "absent.exe"; }, generic_text,
       address + " : réponse HTTP 404", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vmr_tests::clear_log();
    // A new executable left by an earlier attempt goes with a refused entry.
    write_file(bench.fresh(), "reste d'une tentative");
    maj::InfoLauncher entry = *published;
    c.change(entry);
    const std::string path = "/maj/" + entry.url;
    // Counted per path because the server also serves version.json and the game; only the
    // difference across this run is checked.
    const std::size_t before = bench.server().request_count(path);
    auto result = vmr_tests::run_self_update(bench.inputs(entry));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.text);
    EXPECT_TRUE(logged(c.detail)) << log_text();
    EXPECT_EQ(bench.server().request_count(path) - before, c.reaches_server ? 1u : 0u);
    // Only the cases refused before the server, other than "not newer", expect the leftover new
    // file to be gone. The "not newer" case and every case that reached the server keep a file by
    // that name.
    const bool early = !c.reaches_server && std::string(c.name) != "not newer";
    expect_untouched(early ? std::vector<std::string>{} : std::vector<std::string>{"velmora-launcher.nouveau.exe"});
    EXPECT_FALSE(fs::exists(bench.old()));
    std::error_code ignored;
    // Cleared so the next case writes its own leftover and starts from the same folder.
    fs::remove(bench.fresh(), ignored);
  }
}

TEST_F(SelfUpdate, ABodyOverTheLimitIsRefusedWhetherItsLengthIsDeclaredOrNot) {
  auto entry = bench.publish(new_program());
  ASSERT_TRUE(entry);
  const std::string address = "[adresse]";  // as the scrubber writes it
  for (bool declared : {true, false}) {
    SCOPED_TRACE(declared ? "declared length" : "no length");
    vmr_tests::clear_log();
    // The server generates one byte over the limit; with sansLongueur the length header is left
    // out, so the limit must also hold while the bytes arrive.
    bench.server().set_scenario({{"regles",
                                      {{{"chemin", "/maj/" + entry->url},
                                        {"corpsGenere", maj::launcher_size_limit + 1},
                                        {"sansLongueur", !declared}}}}});
    auto result = vmr_tests::run_self_update(bench.inputs(*entry));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), generic_text);
    EXPECT_TRUE(logged("mise à jour du launcher : " + address + " : exe trop gros")) << log_text();
    // No side file remains: the oversized download leaves nothing beside the executable.
    expect_untouched();
  }
}

TEST_F(SelfUpdate, AnExecutableOfExactlyTheLimitPassesEveryCheck) {
  // 200 MiB made by the server as it sends them, signed here: the relaunch
  // then fails (these bytes are no program), which shows every check passed.
  std::vector<unsigned char> bytes(maj::launcher_size_limit);
  // The server generates the same bytes from the same function, so the digest and signatures
  // computed here match what it sends.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = services_locaux::generated_byte(i);
  unsigned char raw[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // EVP_Digest returns 1 on success; length is then 32 for SHA-256.
  ASSERT_EQ(EVP_Digest(bytes.data(), bytes.size(), raw, &length, EVP_sha256(), nullptr), 1);
  std::string digest;
  // Two lowercase hex digits per byte, 64 characters in all, the form version.json carries.
  for (unsigned int i = 0; i < length; ++i) digest += fmt::format("{:02x}", raw[i]);
  maj::InfoLauncher entry;
  entry.version = "0.8.0";
  entry.url = "launcher-genere.exe";
  entry.sha256 = digest;
  entry.signature = vmr_tests::sign_with_dev_key(bytes);
  // The version signature covers the text built from the version and the digest, so both are bound
  // to the same release.
  entry.signatureVersion = vmr_tests::sign_with_dev_key(maj::launcher_signed_text("0.8.0", digest));
  // Frees the 200 MiB before the download holds its own copy.
  bytes = {};
  bench.server().set_scenario(
      {{"regles", {{{"chemin", "/maj/launcher-genere.exe"}, {"corpsGenere", maj::launcher_size_limit}}}}});

  auto result = vmr_tests::run_self_update(bench.inputs(entry));
  ASSERT_FALSE(result);
  // The relaunch is the last step, so reaching this error means the size, digest and signature
  // checks all passed.
  EXPECT_EQ(result.error(), locked_text);
  EXPECT_TRUE(logged("relancement impossible (")) << log_text();
  EXPECT_TRUE(logged("), ancien launcher remis en place : réussi")) << log_text();
  EXPECT_TRUE(logged("mise à jour du launcher : relancement de " + bench.executable().string() + " : ")) << log_text();
  expect_untouched();
}

TEST_F(SelfUpdate, ARelaunchThatCannotStartPutsTheOldExecutableBack) {
  // Without a "#!" line the system refuses to run it, which reaches the relaunch failure with the
  // old executable still restorable.
  auto entry = bench.publish("ce n'est pas un programme\n");
  ASSERT_TRUE(entry);
  auto result = vmr_tests::run_self_update(bench.inputs(*entry));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), locked_text);
  EXPECT_TRUE(logged("relancement impossible (Exec format error), ancien launcher remis en place : réussi"))
      << log_text();
  EXPECT_TRUE(logged("mise à jour du launcher : relancement de " + bench.executable().string() +
                     " : Exec format error"))
      << log_text();
  // The "installé" line is logged only after a relaunch that started.
  EXPECT_FALSE(logged("installé, relancement"));
  expect_untouched();
}

TEST_F(SelfUpdate, AnUndeletableOldExecutableStopsTheSwapBeforeItStarts) {
  auto entry = bench.publish(new_program());
  ASSERT_TRUE(entry);
  write_file(bench.old(), "ancien d'une mise à jour précédente");
  {
    // Immutable holds the file for its scope; the skip message shows it relies on chattr +i.
    Immutable held(bench.old());
    if (!held.set) GTEST_SKIP() << "chattr +i impossible ici : le cas de l'ancien exe verrouillé n'est pas vérifié";
    auto result = vmr_tests::run_self_update(bench.inputs(*entry));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), locked_text);
    EXPECT_TRUE(logged("mise à jour du launcher : " + bench.old().string() + " : Operation not permitted"))
        << log_text();
    // The undeletable old file stays, and nothing else is added: the swap stopped before the new
    // executable was written.
    expect_untouched({"velmora-launcher.old.exe"});

    // The start-up clean-up cannot remove it either, and says why.
    vmr_tests::clear_log();
    maj::remove_self_update_leftovers(bench.executable());
    EXPECT_TRUE(logged(bench.old().string() + " non supprimé : Operation not permitted")) << log_text();
  }
  // With held released at the end of the scope, the same clean-up now succeeds.
  maj::remove_self_update_leftovers(bench.executable());
  EXPECT_FALSE(fs::exists(bench.old()));
}

TEST_F(SelfUpdate, AnExecutableThatCannotBeSetAsideStaysInPlace) {
  auto entry = bench.publish(new_program());
  ASSERT_TRUE(entry);
  // An immutable running executable cannot be renamed aside, so the swap fails at its first move.
  Immutable held(bench.executable());
  if (!held.set) GTEST_SKIP() << "chattr +i impossible ici";
  auto result = vmr_tests::run_self_update(bench.inputs(*entry));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), locked_text);
  EXPECT_TRUE(logged("mise à jour du launcher : renommage de " + bench.executable().string() +
                     " : Operation not permitted"))
      << log_text();
  expect_untouched();
}

TEST_F(SelfUpdate, AFailedPlacementRestoresTheOldExecutable) {
  auto entry = bench.publish(new_program());
  ASSERT_TRUE(entry);
  std::optional<Immutable> held;
  // Between the set-aside and the placement, the new file becomes immovable.
  auto result = vmr_tests::run_self_update(bench.inputs(*entry), [&](maj::SwapStep step) {
    if (step == maj::SwapStep::set_aside) held.emplace(bench.fresh());
  });
  // The skip is checked after the run because the Immutable is only created inside the hook.
  if (!held || !held->set) GTEST_SKIP() << "chattr +i impossible ici";
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), locked_text);
  EXPECT_TRUE(logged("remplacement échoué, ancien exe remis en place : réussi")) << log_text();
  EXPECT_TRUE(logged("mise à jour du launcher : mise en place de " + bench.executable().string() +
                     " : Operation not permitted"))
      << log_text();
  // The immovable new file is left to the next start.
  expect_untouched({"velmora-launcher.nouveau.exe"});
  // Releasing the lock before the clean-up lets the next start remove the new file.
  held.reset();
  vmr_tests::clear_log();
  maj::remove_self_update_leftovers(bench.executable());
  EXPECT_TRUE(logged(bench.fresh().string() + " supprimé")) << log_text();
  expect_untouched();
}

// Where the system renames the running executable aside (Windows), a failed
// placement whose way back fails too leaves the path empty. Simulated here:
// at the set-aside the path's own link is replaced by a folder, which neither
// the new executable nor the old one can be renamed over.
TEST_F(SelfUpdate, NeitherLauncherAtThePathKeepsBothAndSaysWhichToRename) {
  auto entry = bench.publish(new_program());
  ASSERT_TRUE(entry);
  // The folder is given a file so it is not empty; neither launcher can be renamed over it.
  auto result = vmr_tests::run_self_update(bench.inputs(*entry), [&](maj::SwapStep step) {
    if (step != maj::SwapStep::set_aside) return;
    fs::remove(bench.executable());
    fs::create_directory(bench.executable());
    write_file(bench.executable() / "occupe", "x");
  });
  ASSERT_FALSE(result);
  // The player is told which side file to rename, since no launcher is left at the path.
  EXPECT_EQ(result.error(), vmr_tests::neither_launcher_text);
  EXPECT_TRUE(logged("remplacement échoué, ancien exe non remis en place : Is a directory ; ancien launcher : " +
                     bench.old().string() + ", nouveau : " + bench.fresh().string()))
      << log_text();
  // The log must not claim a restore that did not happen.
  EXPECT_FALSE(logged("ancien exe remis en place")) << log_text();
  EXPECT_TRUE(logged("mise à jour du launcher : mise en place de " + bench.executable().string() + " : ")) << log_text();
  // Both launchers are whole beside the path.
  EXPECT_EQ(read_file(bench.old()), LauncherBench::old_bytes());
  EXPECT_EQ(read_file(bench.fresh()), new_program());
}

// The new executable must be renamable before the running one is set aside:
// a new file that cannot be renamed stops the swap while nothing has moved.
TEST_F(SelfUpdate, ANewExecutableThatCannotBeRenamedStopsBeforeTheSetAside) {
  auto entry = bench.publish(new_program());
  ASSERT_TRUE(entry);
  std::vector<maj::SwapStep> steps;
  auto result = vmr_tests::run_self_update(bench.inputs(*entry), [&](maj::SwapStep step) {
    steps.push_back(step);
    // Deleting the new file after the old one is removed makes the rename check fail before
    // anything moves.
    if (step == maj::SwapStep::old_removed) fs::remove(bench.fresh());
  });
  ASSERT_FALSE(result);
  // Only two steps are reported: the hook never sees set_aside, so the running executable was
  // never moved.
  EXPECT_EQ(steps, (std::vector<maj::SwapStep>{maj::SwapStep::new_written, maj::SwapStep::old_removed}));
  EXPECT_TRUE(logged("mise à jour du launcher : " + bench.fresh().string() + " : No such file or directory"))
      << log_text();
  expect_untouched();
}

// Leftovers are matched on this executable's stem only: Launcher.beta.old.exe belongs to the stem
// "Launcher.beta" and is kept, and with nothing removed nothing is logged.
TEST(SelfUpdateLeftovers, NothingToRemoveLogsNothing) {
  vmr_tests::TempFolder temp;
  vmr_tests::clear_log();
  write_file(temp / "Launcher.exe", "exe");
  write_file(temp / "Launcher.beta.old.exe", "another launcher's");
  maj::remove_self_update_leftovers(temp / "Launcher.exe");
  EXPECT_EQ(log_text(), "");
  EXPECT_TRUE(fs::exists(temp / "Launcher.beta.old.exe"));
}
