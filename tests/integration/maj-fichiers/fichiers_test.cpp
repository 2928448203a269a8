// An update that fetches only the changed entries, every way it falls back
// to the full archive, its resumption, and the check and repair of a
// version folder, against the local services over loopback.
#include <gtest/gtest.h>


#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <map>
#include <thread>

#include "commun/journal_capture.hpp"
#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "commun/nginx_local.hpp"
#endif
#include "commun/sentinelle.hpp"
#include "commun/langue.hpp"
#include "integration/maj-installation/banc.hpp"
#include "maj/installation.hpp"
#include "maj/liste_fichiers.hpp"
#include "maj/par_fichiers.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vmr_tests::Bench;
using vmr_tests::log_text;
using vmr_tests::noise;
using vmr_tests::read_file;
using vmr_tests::write_file;

namespace {

// The published manifest, changed in place (a fault of the road's inputs).
void rewrite_manifest(Bench& bench, const std::function<void(maj::Manifeste&)>& change) {
  // The manifest is read back from the bench's update folder; if it does not parse, the assertion
  // returns from this function before anything is written, so version.json stays as it was.
  auto manifest = maj::read_manifest(read_file(bench.updates() / "version.json"));
  ASSERT_TRUE(manifest);
  change(*manifest);
  write_file(bench.updates() / "version.json", maj::manifest_text(*manifest));
}

// Short retry waits, handed to install_version, repair_game and run_verification_task, so that a
// cut request is retried within milliseconds rather than seconds.
const maj::DownloadTiming fast_waits{{10ms, 20ms, 30ms}, 1ms};

// 1.0.0, then 1.1.0 with two files changed, one added and one removed.
void make_game(const fs::path& folder, const std::string& version) {
  // Any version other than "1.0.0" gets the second set of contents, so both publish("1.1.0") and
  // make_game(folder, "1.1.0") build the newer game.
  const bool second = version != "1.0.0";
  write_file(folder / "Velmora.exe", "#!/bin/sh\necho jeu " + version + "\n");
  fs::permissions(folder / "Velmora.exe", fs::perms::owner_exec, fs::perm_options::add);
  // Between the two versions, the script, a-petit.txt and change.bin differ. commun.bin,
  // petit2.txt and lisezmoi.txt are byte for byte the same, so the files road can copy them from
  // the installed version instead of fetching them.
  write_file(folder / "data" / "a-petit.txt", second ? "deuxième texte, plus long que le premier" : "premier texte");
  write_file(folder / "data" / "change.bin", noise(200000, second ? 3 : 2));
  write_file(folder / "data" / "commun.bin", noise(300000, 1));
  write_file(folder / "data" / "petit2.txt", "toujours le même");
  write_file(folder / "docs" / "lisezmoi.txt", std::string(5000, 'v'));
  if (second) {
    // nouveau.bin exists only in 1.1.0 and retire.txt only in 1.0.0. That gives one added and one
    // removed entry, and the tests check that the removed one does not survive the update.
    write_file(folder / "data" / "nouveau.bin", noise(100000, 4));
  } else {
    write_file(folder / "data" / "retire.txt", "disparaît en 1.1.0");
  }
  // An empty folder is part of the release. tree() records folders as "<dossier>", so an
  // installation that drops it does not match the reference.
  fs::create_directories(folder / "vide");
}

// Every file and folder under `root`, with the files' digests (short
// messages when two trees differ).
std::map<std::string, std::string> tree(const fs::path& root) {
  std::map<std::string, std::string> out;
  // Folders count as well as files, so a missing empty folder shows up when two trees are
  // compared.
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const std::string name = fs::relative(it->path(), root).generic_string();
    // Keys are relative paths with forward slashes, such as "data/change.bin", so they match the
    // list's entry paths on every platform.
    out[name] = it->is_directory() ? std::string("<dossier>") : vmr_tests::sha256_hex(read_file(it->path()));
  }
  return out;
}

std::size_t count_of(const std::string& text, const std::string& piece) {
  std::size_t n = 0;
  // The search restarts one character past each match, so overlapping occurrences each count:
  // "aaa" holds "aa" twice.
  for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

// The result starts out as an error, so a run that never reaches install_version (no update plan)
// reads as failed.
struct InstallRun {
  std::expected<maj::VersionNumber, maj::UpdateError> result = std::unexpected(maj::UpdateError{});
  std::vector<maj::Progress> progress;
};

class ByFiles : public ::testing::Test {
 public:
  void SetUp() override {
    // French is set because every log line and text these tests look for is the French one.
    VMR_REQUIRE_BENCH(bench);
    commun::set_language(commun::Langue::fr);
    vmr_tests::clear_log();
  }

  // Publishing builds the source tree for the version, signs it with the development key and
  // writes it into the bench's update folder. A failed publish stops the test at the assertion.
  void publish(const std::string& version) {
    make_game(bench.source(version), version);
    publier::PublishOptions options;
    options.key = vmr_tests::dev_private_key();
    options.game = bench.source(version);
    options.version = version;
    options.output = bench.updates();
    auto published = publier::publish(options);
    ASSERT_TRUE(published) << published.error();
  }

  InstallRun install(const fs::path& game_folder, const std::atomic<bool>& pause,
              const std::function<void(const maj::Progress&)>& seen = {}) {
    // The plan comes from the bench's check of the published manifest. Without one, the run is
    // returned with its default error and install_version is never called.
    auto plan = bench.check();
    EXPECT_TRUE(plan);
    InstallRun run;
    if (!plan) return run;
    auto [sender, receiver] = commun::make_channel<maj::UpdateEvent>();
    // The receiver moves into a shared pointer so that the repaint callback, which may be copied,
    // drains one and the same channel.
    auto receiver_ptr = std::make_shared<decltype(receiver)>(std::move(receiver));
    // Each repaint drains every pending event but keeps only Progress messages, and hands each one
    // to `seen`. The callback holds `run` by reference, which is only valid while this call lasts.
    commun::RepaintHandle repaint([&, receiver_ptr](std::chrono::milliseconds) {
      for (auto& event : receiver_ptr->take_all()) {
        if (auto* progress = std::get_if<maj::Progress>(&event)) {
          run.progress.push_back(*progress);
          if (seen) seen(*progress);
        }
      }
    });
    // The pause flag is shared with install_version; a `seen` callback that sets it makes the run
    // end with a paused error.
    run.result = maj::install_version(game_folder, bench.update_address(), *plan, pause, sender, repaint, fast_waits);
    return run;
  }

  // With no folder given, the bench's game folder is used and the pause flag is never set.
  InstallRun install(const fs::path& game_folder = {}) {
    std::atomic<bool> pause{false};
    return install(game_folder.empty() ? bench.game_folder() : game_folder, pause);
  }

  // 1.0.0 installed in full, 1.1.0 published.
  void installed_then_newer() {
    // The first installation must leave the kept list beside versions/1.0.0, because the files
    // road compares against that list; the assertion below makes this a precondition of every
    // update test.
    publish("1.0.0");
    auto first = install();
    ASSERT_TRUE(first.result) << first.result.error().detail;
    ASSERT_TRUE(fs::exists(bench.game_folder() / "versions" / "1.0.0" / maj::kept_list_name));
    publish("1.1.0");
    // The log is cleared so that the checks after this call only see what the update itself wrote.
    vmr_tests::clear_log();
  }

  // A full installation of 1.1.0 into a folder of its own, by the archive
  // road (the manifest served for it without its list): the reference. The
  // list kept beside is then added, as a road with the list keeps it.
  std::map<std::string, std::string> full_install_of_current() { return full_install_of("1.1.0"); }
  // A reference installation of `version` made from the whole archive, into a separate folder, for
  // comparing against what another road produced.
  std::map<std::string, std::string> full_install_of(const std::string& version) {
    const fs::path other = bench.root() / ("reference-" + version);
    const fs::path manifest_path = bench.updates() / "version.json";
    const std::string published = read_file(manifest_path);
    auto manifest = maj::read_manifest(published);
    EXPECT_TRUE(manifest);
    if (!manifest) return {};
    maj::Manifeste without_list = *manifest;
    // The comma expressions clear all three list fields of the manifest copy, which sends the
    // installation down the archive road.
    without_list.fichiers.reset(), without_list.sha256Fichiers.reset(), without_list.signatureFichiers.reset();
    write_file(manifest_path, maj::manifest_text(without_list));
    auto run = install(other);
    // The published manifest is put back before the result is checked, so a failed reference run
    // does not leave the bench serving a manifest without a list.
    write_file(manifest_path, published);
    EXPECT_TRUE(run.result) << run.result.error().detail;
    auto out = tree(other / "versions" / version);
    // The archive road keeps no list. The kept list and signature from the game folder's version
    // folder are then added by digest, so the reference matches a tree made by the list road.
    EXPECT_FALSE(out.contains(maj::kept_list_name));
    const fs::path version_folder = bench.game_folder() / "versions" / version;
    for (const char* kept : {maj::kept_list_name, maj::kept_signature_name}) {
      if (fs::exists(version_folder / kept)) out[kept] = vmr_tests::sha256_hex(read_file(version_folder / kept));
    }
    return out;
  }

  std::map<std::string, std::string> installed_tree(const std::string& version = "1.1.0") {
    return tree(bench.game_folder() / "versions" / version);
  }

  Bench bench;
};

TEST_F(ByFiles, UpdateFetchesOnlyTheChangedEntriesAndMatchesAFullInstall) {
  installed_then_newer();
  auto run = install();
  ASSERT_TRUE(run.result) << run.result.error().detail;
  EXPECT_EQ(log_text().find("mise à jour par fichiers impossible"), std::string::npos) << log_text();

  // What was asked for: the changed and new entries and the list, far less
  // than the archive.
  const std::uint64_t archive = fs::file_size(bench.archive("1.1.0"));
  const std::uint64_t list = fs::file_size(bench.updates() / "client-1.1.0.fichiers.json");
  ASSERT_FALSE(run.progress.empty());
  const std::uint64_t total = run.progress.back().total;
  // The last progress message must report everything it counted as done.
  EXPECT_EQ(run.progress.back().done, total);
  EXPECT_GT(total, list + 200000 + 100000);
  EXPECT_LT(total, list + 200000 + 100000 + 4096);
  EXPECT_LT(total, archive);
  // The files road does not keep a copy of the archive in tmp.
  EXPECT_FALSE(fs::exists(bench.game_folder() / "tmp" / "client-1.1.0.zip"));

  const auto by_files = installed_tree();
  // The removed file is gone and the empty folder is there; then the whole tree, digests included,
  // must equal the archive road's installation.
  EXPECT_FALSE(by_files.contains("data/retire.txt"));
  EXPECT_TRUE(by_files.contains("vide"));
  EXPECT_EQ(by_files, full_install_of_current());
#ifndef _WIN32
  // The execute bit comes from the list's entry, as from the archive's.
  EXPECT_NE(fs::status(bench.game_folder() / "versions" / "1.1.0" / "Velmora.exe").permissions() & fs::perms::owner_exec,
            fs::perms::none);
#endif
  // installed_version reads the current version from the game folder, so this checks that the
  // switch to 1.1.0 took place.
  EXPECT_EQ(maj::installed_version(bench.game_folder()), (maj::VersionNumber{1, 1, 0}));
}

// Each fault of the road ends in a correct full installation, with one log
// line saying why.
TEST(ByFilesFallback, EveryFaultEndsInAFullInstall) {
  // Each case spoils the bench after 1.1.0 is published. `reason` is the parenthesised text the
  // single fallback log line must contain.
  struct Case {
    const char* name;
    std::function<void(Bench&)> spoil;
    const char* reason;
  };
  const Case cases[] = {
      {"no list",
       [&](Bench& bench) {
         // The manifest loses its list, list digest and list signature, so there is no list to
         // take.
         rewrite_manifest(bench, [](maj::Manifeste& m) { m.fichiers.reset(), m.sha256Fichiers.reset(), m.signatureFichiers.reset(); });
       },
       "(pas de liste des fichiers publiée)"},
      {"list signature wrong",
       [&](Bench& bench) {
         rewrite_manifest(bench, [](maj::Manifeste& m) {
           // The signature is made over a digest that is not the served list's, so it does not
           // match and the list is refused.
           m.signatureFichiers = vmr_tests::sign_with_dev_key(maj::file_list_signed_text("1.1.0", std::string(64, '0')));
         });
       },
       "(signature de la liste : signature invalide)"},
      {"Range ignored",
       [](Bench& bench) {
         // A scenario rule makes the test server answer the archive with a whole 200 response even
         // when a range is asked.
         bench.server().set_scenario({{"regles", {{{"chemin", "/maj/client-1.1.0.zip"}, {"ignorerRange", true}}}}});
       },
       "(le serveur ignore les requêtes partielles (réponse 200))"},
      {"wrong digest of a changed entry",
       [&](Bench& bench) {
         // The list gets a wrong digest for one changed entry and is then signed again, so the
         // list itself passes. The fault only shows once that entry's bytes are checked.
         const fs::path path = bench.updates() / "client-1.1.0.fichiers.json";
         auto list = maj::read_file_list(read_file(path));
         ASSERT_TRUE(list);
         for (auto& entry : list->fichiers) {
           if (entry.chemin == "data/change.bin") entry.sha256 = std::string(64, 'b');
         }
         const std::string text = maj::file_list_text(*list);
         write_file(path, text);
         rewrite_manifest(bench, [&](maj::Manifeste& m) {
           m.sha256Fichiers = vmr_tests::sha256_hex(text);
           m.signatureFichiers = vmr_tests::sign_with_dev_key(maj::file_list_signed_text("1.1.0", vmr_tests::sha256_hex(text)));
         });
       },
       "(empreinte SHA-256 incorrecte pour « data/change.bin »"},
      {"installed list missing",
       [](Bench& bench) { fs::remove(bench.game_folder() / "versions" / "1.0.0" / maj::kept_list_name); },
       "(liste de la version installée 1.0.0 : liste absente)"},
#ifndef _WIN32
      // A FIFO put there is never waited on.
      {"installed list is a FIFO",
       [](Bench& bench) {
         // A FIFO takes the kept list's place. Reading it would block, so the expected reason is
         // the same as for a missing list, and the test would hang if the FIFO were opened for
         // reading.
         const fs::path path = bench.game_folder() / "versions" / "1.0.0" / maj::kept_list_name;
         fs::remove(path);
         ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
       },
       "(liste de la version installée 1.0.0 : liste absente)"},
#endif
      {"installed list altered",
       [](Bench& bench) {
         const fs::path path = bench.game_folder() / "versions" / "1.0.0" / maj::kept_list_name;
         std::string text = read_file(path);
         // One space after the first brace keeps the JSON valid but changes its bytes, so the
         // refusal comes from the signature and not from parsing.
         text.insert(text.find('{') + 1, " ");
         write_file(path, text);
       },
       "(liste de la version installée 1.0.0 : signature de la liste : signature invalide)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A local subclass with an empty TestBody gives each case a fresh bench. SetUp is not called
    // this way, so the bench check and the language are done by hand below; the log is cleared at
    // the end of installed_then_newer.
    struct Fixture : ByFiles {
      void TestBody() override {}
    } f;
    VMR_REQUIRE_BENCH(f.bench);
    commun::set_language(commun::Langue::fr);
    f.installed_then_newer();
    c.spoil(f.bench);
    auto run = f.install();
    ASSERT_TRUE(run.result) << run.result.error().detail;
    const std::string log = log_text();
    // Exactly one fallback line per run: the road is given up once, not once per entry.
    EXPECT_EQ(count_of(log, "mise à jour par fichiers impossible ("), 1u) << log;
    EXPECT_NE(log.find(std::string("mise à jour par fichiers impossible ") + c.reason), std::string::npos) << log;
    EXPECT_NE(log.find(" : téléchargement de l'archive complète"), std::string::npos) << log;
    // The whole archive came down, and the result is the release.
    ASSERT_FALSE(run.progress.empty());
    // The total equals the archive's size, which shows that the whole archive was downloaded.
    EXPECT_EQ(run.progress.back().total, fs::file_size(f.bench.archive("1.1.0")));
    const auto installed = f.installed_tree();
    // Every entry of the source must be installed with the same digest. The installation may hold
    // more, such as the kept list, so entries are checked one by one instead of comparing the
    // whole trees.
    for (const auto& [name, bytes] : tree(f.bench.source("1.1.0"))) {
      EXPECT_EQ(installed.count(name), 1u) << name;
      if (installed.count(name)) {
        EXPECT_EQ(installed.at(name), bytes) << name;
      }
    }
    EXPECT_EQ(maj::installed_version(f.bench.game_folder()), (maj::VersionNumber{1, 1, 0}));
    // The staging folder is gone once the fallback has installed the version.
    EXPECT_FALSE(fs::exists(f.bench.game_folder() / "versions" / "1.1.0.partiel"));
  }
}

TEST_F(ByFiles, PausedUpdateResumesWithWhatItAlreadyHas) {
  installed_then_newer();
  // The archive is served at 100000 bytes a second, so that the pause set below arrives while
  // change.bin is still coming down.
  bench.server().set_scenario({{"regles", {{{"chemin", "/maj/client-1.1.0.zip"}, {"octetsParSeconde", 100000u}}}}});
  const std::uint64_t list = fs::file_size(bench.updates() / "client-1.1.0.fichiers.json");
  std::atomic<bool> pause{false};
  // Paused well inside data/change.bin, after data/a-petit.txt was written.
  auto first = install(bench.game_folder(), pause, [&](const maj::Progress& p) {
    if (p.done > list + 60000) pause = true;
  });
  ASSERT_FALSE(first.result);
  // A pause ends the run with a paused error, and 1.0.0 stays the installed version.
  EXPECT_EQ(first.result.error().kind, maj::UpdateErrorKind::paused);
  const fs::path staging = bench.game_folder() / "versions" / "1.1.0.partiel";
  ASSERT_TRUE(fs::exists(staging / "data" / "a-petit.txt"));
  EXPECT_EQ(read_file(staging / "data" / "a-petit.txt"), "deuxième texte, plus long que le premier");
  EXPECT_EQ(maj::installed_version(bench.game_folder()), (maj::VersionNumber{1, 0, 0}));

  // An empty rule list removes the throttle for the second run.
  bench.server().set_scenario({{"regles", nlohmann::ordered_json::array()}});
  auto second = install();
  ASSERT_TRUE(second.result) << second.result.error().detail;
  ASSERT_FALSE(second.progress.empty());
  // The second run reports a smaller total, because what the first run staged is not asked for
  // again.
  EXPECT_LT(second.progress.back().total, first.progress.back().total);
  EXPECT_EQ(log_text().find("mise à jour par fichiers impossible"), std::string::npos) << log_text();
  EXPECT_EQ(installed_tree(), full_install_of_current());
}

TEST_F(ByFiles, CutRequestIsTriedAgainFromTheFirstMissingEntry) {
  installed_then_newer();
  // The first request for the archive, and only the first (`fois` = 1), is cut after 50000 bytes.
  bench.server().set_scenario(
      {{"regles", {{{"chemin", "/maj/client-1.1.0.zip"}, {"fois", 1u}, {"couperApresOctets", 50000u}}}}});
  auto run = install();
  ASSERT_TRUE(run.result) << run.result.error().detail;
  // The cut is retried within the same run, and the road is not abandoned for the archive.
  EXPECT_NE(log_text().find("téléchargement coupé, nouvel essai"), std::string::npos) << log_text();
  EXPECT_EQ(log_text().find("mise à jour par fichiers impossible"), std::string::npos) << log_text();
  EXPECT_EQ(installed_tree(), full_install_of_current());
}

TEST_F(ByFiles, VerifyFindsEachDamageAndRepairFetchesOnlyThoseEntries) {
  installed_then_newer();
  auto run = install();
  ASSERT_TRUE(run.result) << run.result.error().detail;
  const fs::path folder = bench.game_folder() / "versions" / "1.1.0";
  const auto intact = installed_tree();

  // Four kinds of damage: a missing file, one bit flipped in a file of the right size, a file with
  // changed length, and a file the list does not name.
  fs::remove(folder / "data" / "petit2.txt");
  std::string damaged = read_file(folder / "data" / "commun.bin");
  damaged[1000] = static_cast<char>(damaged[1000] ^ 1);
  write_file(folder / "data" / "commun.bin", damaged);
  write_file(folder / "docs" / "lisezmoi.txt", "court");
  write_file(folder / "data" / "mien.sav", "partie du joueur");

  std::atomic<bool> pause{false};
  // verify_game works from the installed version's kept list. The progress callback is ignored
  // here.
  auto report = maj::verify_game(bench.game_folder(), pause, [](std::uint64_t, std::uint64_t) {});
  ASSERT_TRUE(report) << report.error().error.detail;
  EXPECT_EQ(report->version, (maj::VersionNumber{1, 1, 0}));
  EXPECT_EQ(report->missing, std::vector<std::string>{"data/petit2.txt"});
  // Both content changes are reported as changed, whether or not the size moved.
  EXPECT_EQ(report->changed, (std::vector<std::string>{"data/commun.bin", "docs/lisezmoi.txt"}));
  EXPECT_EQ(report->extra, std::vector<std::string>{"data/mien.sav"});

  // `asked` keeps the last total the repair reported: the bytes it fetched.
  std::uint64_t asked = 0;
  auto repaired = maj::repair_game(bench.game_folder(), bench.update_address(), *report, pause,
                                   [&](std::uint64_t, std::uint64_t total) { asked = total; }, fast_waits);
  ASSERT_TRUE(repaired) << repaired.error().detail;
  // The repair fetches commun.bin (300000 bytes), lisezmoi.txt (5000) and the small petit2.txt,
  // with 4096 bytes of slack, and never the whole archive.
  EXPECT_GT(asked, 300000u);
  EXPECT_LT(asked, 300000u + 5000 + 4096);

  auto again = maj::verify_game(bench.game_folder(), pause, [](std::uint64_t, std::uint64_t) {});
  ASSERT_TRUE(again);
  // intact() does not count extra files; the player's file stays in place after the repair.
  EXPECT_TRUE(again->intact());
  EXPECT_EQ(again->extra, std::vector<std::string>{"data/mien.sav"});
  auto now = installed_tree();
  now.erase("data/mien.sav");
  EXPECT_EQ(now, intact);
}

TEST_F(ByFiles, WithoutAListOnlyAFullReinstallCanRepair) {
  installed_then_newer();
  auto run = install();
  ASSERT_TRUE(run.result) << run.result.error().detail;
  // Without the kept list there is nothing to verify against, and verify_game fails with no_list.
  fs::remove(bench.game_folder() / "versions" / "1.1.0" / maj::kept_list_name);
  std::atomic<bool> pause{false};
  auto report = maj::verify_game(bench.game_folder(), pause, [](std::uint64_t, std::uint64_t) {});
  ASSERT_FALSE(report);
  EXPECT_EQ(report.error().failure, maj::VerifyFailure::no_list);
}

#ifndef _WIN32
// The console's --verifier, as a process: the report, the repair, and the
// text of a version without a list.
TEST_F(ByFiles, ConsoleVerifiesAndRepairs) {
  installed_then_newer();
  auto run = install();
  ASSERT_TRUE(run.result) << run.result.error().detail;
  const fs::path folder = bench.game_folder() / "versions" / "1.1.0";
  fs::remove(folder / "data" / "nouveau.bin");
  write_file(folder / "data" / "change.bin", "abîmé");
  write_file(folder / "en-trop.txt", "x");

  // Runs the console through the shell with a French locale and stderr merged into stdout. `code`
  // gets pclose's status; the pipe is released before pclose so the unique_ptr does not close it
  // twice. If popen fails, the output is empty and `code` is left unchanged.
  auto console = [&](int& code) {
    const std::string command = std::string("LANG=fr_FR.UTF-8 LC_ALL=fr_FR.UTF-8 '") + VMR_CONSOLE +
                                "' --verifier --serveur-maj '" + bench.update_address() + "' --dossier-jeu '" +
                                bench.game_folder().string() + "' 2>&1";
    std::string out;
    std::unique_ptr<std::FILE, decltype(&pclose)> pipe(popen(command.c_str(), "r"), &pclose);
    if (!pipe) return out;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0;) out.append(buffer, n);
    code = pclose(pipe.release());
    return out;
  };
  int code = -1;
  std::string out = console(code);
  EXPECT_EQ(code, 0) << out;
  EXPECT_NE(out.find("Fichiers manquants : 1\n  data/nouveau.bin\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Fichiers modifiés : 1\n  data/change.bin\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Fichiers en trop (laissés en place) : 1\n  en-trop.txt\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Fichiers réparés : 2"), std::string::npos) << out;
  for (const char* name : {"data/change.bin", "data/nouveau.bin"}) {
    EXPECT_EQ(vmr_tests::sha256_hex(read_file(folder / name)), vmr_tests::sha256_hex(read_file(bench.source("1.1.0") / name)))
        << name;
  }

  // A second run finds nothing left to repair.
  out = console(code);
  EXPECT_EQ(code, 0) << out;
  EXPECT_NE(out.find("Les fichiers du jeu sont intacts."), std::string::npos) << out;

  // Removing only the kept signature is enough for the console to treat the version as having no
  // list, and it exits with a nonzero status.
  fs::remove(folder / maj::kept_signature_name);
  out = console(code);
  EXPECT_NE(code, 0) << out;
  EXPECT_NE(out.find("seule une réinstallation complète peut la réparer"), std::string::npos) << out;
}

#endif

// The task behind the game card's link: its phases, one final message, and
// the text of a version without a list.
TEST_F(ByFiles, VerificationTaskReportsPhasesAndOneFinalMessage) {
  installed_then_newer();
  auto run = install();
  ASSERT_TRUE(run.result) << run.result.error().detail;
  const fs::path folder = bench.game_folder() / "versions" / "1.1.0";
  fs::remove(folder / "data" / "petit2.txt");

  // Each call runs a verification task to its end and returns every event it sent, in order.
  auto run_task = [&] {
    auto [sender, receiver] = commun::make_channel<maj::UpdateEvent>();
    maj::run_verification_task(bench.game_folder(), bench.update_address(), nullptr, std::move(sender), {}, fast_waits);
    std::vector<maj::UpdateEvent> events;
    for (auto& event : receiver.take_all()) events.push_back(std::move(event));
    return events;
  };
  auto events = run_task();
  std::vector<std::string> phases;
  std::size_t finished = 0;
  for (const auto& event : events) {
    if (auto* phase = std::get_if<maj::Phase>(&event)) phases.push_back(phase->text);
    if (std::holds_alternative<maj::InstallFinished>(event)) ++finished;
  }
  // A damaged installation goes through exactly two phases: the check, then the repair.
  EXPECT_EQ(phases, (std::vector<std::string>{"Vérification des fichiers", "Réparation des fichiers"}));
  ASSERT_EQ(finished, 1u);
  ASSERT_TRUE(std::holds_alternative<maj::InstallFinished>(events.back()));
  // On success the final message's outcome holds the repaired version number.
  EXPECT_EQ(std::get<maj::VersionNumber>(std::get<maj::InstallFinished>(events.back()).outcome),
            (maj::VersionNumber{1, 1, 0}));
  EXPECT_EQ(read_file(folder / "data" / "petit2.txt"), "toujours le même");
  EXPECT_NE(log_text().find("vérification des fichiers de 1.1.0 : 1 manquants, 0 modifiés, 0 en trop"), std::string::npos)
      << log_text();

  // Without the kept list the task still ends with one InstallFinished, whose outcome is a
  // FailureTexts.
  fs::remove(folder / maj::kept_list_name);
  events = run_task();
  ASSERT_FALSE(events.empty());
  auto* failure = std::get_if<maj::FailureTexts>(&std::get<maj::InstallFinished>(events.back()).outcome);
  ASSERT_NE(failure, nullptr);
  EXPECT_EQ(failure->title, "Vérification impossible");
  EXPECT_EQ(failure->explanation,
            "Cette version n'a pas de liste de ses fichiers : seule une réinstallation complète peut la réparer.");
}

#ifndef _WIN32
// The same road against a plain static server: nginx's own Range answers.
TEST_F(ByFiles, AgainstNginxTheUpdateFetchesRangesAndMatchesAFullInstall) {
  // Skipped where nginx is not installed. The last option is the access log format, which gives
  // lines such as "206 /maj/client-1.1.0.zip".
  if (!vmr_tests::LocalNginx::installed()) GTEST_SKIP() << "nginx absent";
  vmr_tests::LocalNginx nginx({bench.root(), bench.root() / "srv", "", "$status $uri"});
  ASSERT_TRUE(nginx.running()) << nginx.error_log();
  const std::string nginx_address = nginx.base() + "/maj";
  auto install_from_nginx = [&](const fs::path& folder) {
    auto [sender, receiver] = commun::make_channel<maj::UpdateEvent>();
    // The plan comes from the CheckFinished event of a real check against nginx, not from the
    // bench's own check.
    maj::check_for_updates(nginx_address, sender, {});
    std::optional<maj::UpdatePlan> plan;
    for (auto& event : receiver.take_all()) {
      if (auto* finished = std::get_if<maj::CheckFinished>(&event); finished && finished->result) plan = *finished->result;
    }
    EXPECT_TRUE(plan);
    std::atomic<bool> pause{false};
    // Without a plan, a connection error stands in for the result, so the expectation below
    // reports it.
    auto result = plan ? maj::install_version(folder, nginx_address, *plan, pause, sender, {}, fast_waits)
                       : std::unexpected(maj::UpdateError{maj::UpdateErrorKind::connection, "pas de plan"});
    EXPECT_TRUE(result) << (result ? std::string() : result.error().detail);
  };
  publish("1.0.0");
  install_from_nginx(bench.game_folder());
  publish("1.1.0");
  // nginx's ETag is the modification second and the size: a version.json of
  // the same length rewritten within the same second would look unchanged.
  const fs::path manifest = bench.updates() / "version.json";
  // Moving the file's time forward by two seconds changes nginx's ETag, so the second check sees
  // the new manifest.
  fs::last_write_time(manifest, fs::last_write_time(manifest) + std::chrono::seconds(2));
  vmr_tests::clear_log();
  nginx.clear_access_log();
  install_from_nginx(bench.game_folder());
  EXPECT_EQ(log_text().find("mise à jour par fichiers impossible"), std::string::npos) << log_text();
  const std::string access = nginx.access_log();
  // At least one 206 answer and no 200 answer for the archive: every request for it was served as
  // a range.
  EXPECT_NE(access.find("206 /maj/client-1.1.0.zip"), std::string::npos) << access;
  EXPECT_EQ(access.find("200 /maj/client-1.1.0.zip"), std::string::npos) << access;
  EXPECT_EQ(installed_tree(), full_install_of_current());
}

#endif

}  // namespace

// Links, a FIFO and a second name left in a reused staging folder, and links
// in the live version folder: the update and the repair never write or
// delete through them, and what lies behind stays whole.
TEST_F(ByFiles, LinksInTheStagingAndVersionFoldersAreNeverWrittenThrough) {
  // The sentinels live outside the game folder. Any write or delete through a link shows up as a
  // sentinel that is no longer intact.
  installed_then_newer();
  const vmr_tests::Sentinel file_behind(bench.root() / "autre-fichier");
  const vmr_tests::Sentinel folder_behind(bench.root() / "autre-dossier");
  const fs::path staging = bench.game_folder() / "versions" / "1.1.0.partiel";
  // A staging folder left from an earlier run, with links where unchanged entries of 1.1.0 will be
  // put.
  fs::create_directories(staging / "data");
  // Unchanged files, copied from 1.0.0: through a file link, into a folder link.
  if (!vmr_tests::make_file_link(file_behind.file(), staging / "data" / "commun.bin") ||
      !vmr_tests::make_folder_link(folder_behind.folder(), staging / "docs")) {
    GTEST_SKIP() << "ce système ne fait pas de liens sans privilège (Wine n'a pas de points d'analyse)";
  }
#ifndef _WIN32
  // A FIFO where the unchanged petit2.txt goes, and a hard link to the sentinel's file under the
  // script's name.
  ASSERT_EQ(::mkfifo((staging / "data" / "petit2.txt").c_str(), 0600), 0);
  fs::create_hard_link(file_behind.file(), staging / "Velmora.exe");
#endif
  auto run = install();
  ASSERT_TRUE(run.result) << run.result.error().detail;
  EXPECT_TRUE(file_behind.intact()) << file_behind.listing();
  EXPECT_TRUE(folder_behind.intact()) << folder_behind.listing();
  EXPECT_FALSE(fs::exists(folder_behind.folder() / "lisezmoi.txt")) << folder_behind.listing();
  // The log names the staging folder and says it was started again from zero instead of being
  // reused.
  EXPECT_NE(log_text().find("1.1.0.partiel : "), std::string::npos) << log_text();
  EXPECT_NE(log_text().find(", repris de zéro"), std::string::npos) << log_text();
  EXPECT_EQ(installed_tree(), full_install_of_current());

  // Repair: a file link is replaced by the real file; a folder link is
  // refused, with nothing written behind it.
  const fs::path folder = bench.game_folder() / "versions" / "1.1.0";
  // In the live version folder, commun.bin is replaced by a link to the sentinel's file.
  fs::remove(folder / "data" / "commun.bin");
  ASSERT_TRUE(vmr_tests::make_file_link(file_behind.file(), folder / "data" / "commun.bin"));
  std::atomic<bool> pause{false};
  auto report = maj::verify_game(bench.game_folder(), pause, [](std::uint64_t, std::uint64_t) {});
  ASSERT_TRUE(report) << report.error().error.detail;
  // verify_game reports a file link as a changed file, and repair_game replaces the link itself,
  // leaving the file behind it alone.
  EXPECT_EQ(report->changed, std::vector<std::string>{"data/commun.bin"});
  auto repaired = maj::repair_game(bench.game_folder(), bench.update_address(), *report, pause,
                                   [](std::uint64_t, std::uint64_t) {}, fast_waits);
  ASSERT_TRUE(repaired) << repaired.error().detail;
  EXPECT_TRUE(file_behind.intact()) << file_behind.listing();
  EXPECT_EQ(installed_tree(), full_install_of_current());

  // The docs folder is replaced by a link to the sentinel folder. verify_game does not look
  // through it, so lisezmoi.txt is reported missing.
  fs::remove_all(folder / "docs");
  ASSERT_TRUE(vmr_tests::make_folder_link(folder_behind.folder(), folder / "docs"));
  report = maj::verify_game(bench.game_folder(), pause, [](std::uint64_t, std::uint64_t) {});
  ASSERT_TRUE(report) << report.error().error.detail;
  EXPECT_EQ(report->missing, std::vector<std::string>{"docs/lisezmoi.txt"});
  repaired = maj::repair_game(bench.game_folder(), bench.update_address(), *report, pause,
                              [](std::uint64_t, std::uint64_t) {}, fast_waits);
  ASSERT_FALSE(repaired);
  // The repair refuses to write under a folder link and fails with link_refused.
  EXPECT_EQ(repaired.error().kind, maj::UpdateErrorKind::link_refused) << repaired.error().detail;
  EXPECT_TRUE(folder_behind.intact()) << folder_behind.listing();
  EXPECT_FALSE(fs::exists(folder_behind.folder() / "lisezmoi.txt")) << folder_behind.listing();
  // Neither the file nor a ".vmr-recu" file of that name was written behind the link.
  EXPECT_FALSE(fs::exists(folder_behind.folder() / "lisezmoi.txt.vmr-recu")) << folder_behind.listing();
}

// The hosting guide keeps an archive a day after the next release: repairing
// the older version then says what can be done.
TEST_F(ByFiles, RepairOfAVersionNoLongerServedSaysToUpdate) {
  installed_then_newer();
  // The archive of the still-installed 1.0.0 is no longer served, and one of its files is deleted,
  // so that verification finds something to repair.
  fs::remove(bench.archive("1.0.0"));
  std::remove((bench.game_folder() / "versions" / "1.0.0" / "data" / "commun.bin").string().c_str());
  auto [sender, receiver] = commun::make_channel<maj::UpdateEvent>();
  maj::run_verification_task(bench.game_folder(), bench.update_address(), nullptr, std::move(sender), {}, fast_waits);
  auto events = receiver.take_all();
  ASSERT_FALSE(events.empty());
  auto* failure = std::get_if<maj::FailureTexts>(&std::get<maj::InstallFinished>(events.back()).outcome);
  ASSERT_NE(failure, nullptr);
  EXPECT_EQ(failure->title, "Réparation impossible");
  EXPECT_EQ(failure->explanation,
            "La version installée n'est plus proposée par le serveur : seule la version actuelle peut être réparée. "
            "Cliquez sur « Rechercher les mises à jour » pour l'installer.");
  // The log names the version whose archive is no longer served.
  EXPECT_NE(log_text().find("l'archive de la version 1.0.0 n'est plus servie"), std::string::npos) << log_text();
}

#ifndef _WIN32
#if !defined(__SANITIZE_ADDRESS__)
// version.json is not signed: whoever serves it can vouch for any list with
// its digest. A huge list of nested objects is refused by its signature
// before anything is built from it, under an address-space limit that the
// reader of such a list would exceed many times over.
TEST_F(ByFiles, AHugeNestedListIsRefusedByItsSignatureBeforeItIsRead) {
  installed_then_newer();
  const fs::path path = bench.updates() / "client-1.1.0.fichiers.json";
  std::string text;
  // About 64 MiB of `{"a":` repeated, an object nested in itself without end. The loop keeps the
  // text 8 bytes under 64 MiB.
  text.reserve(64 * 1048576);
  while (text.size() + 5 <= 64 * 1048576 - 8) text += "{\"a\":";
  write_file(path, text);
  auto manifest = maj::read_manifest(read_file(bench.updates() / "version.json"));
  ASSERT_TRUE(manifest);
  // Only the list digest is updated, and the signature stays the old one. The list passes its
  // digest check but fails its signature.
  manifest->sha256Fichiers = vmr_tests::sha256_hex(text);
  write_file(bench.updates() / "version.json", maj::manifest_text(*manifest));
  // The text is freed before the fork, so the test process does not hold 64 MiB while the console
  // runs.
  text.clear();
  text.shrink_to_fit();

  const fs::path data = bench.root() / "donnees";
  // Everything the child needs is made before the fork: it only execs.
  const std::string address = bench.update_address();
  const std::string game = bench.game_folder().string();
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A 1 GiB address-space limit, soft and hard, that the exec'd console inherits.
    const rlimit limit{1024ul * 1048576, 1024ul * 1048576};
    ::setrlimit(RLIMIT_AS, &limit);
    ::execl(VMR_CONSOLE, VMR_CONSOLE, "--serveur-maj", address.c_str(), "--dossier-jeu", game.c_str(),
            "--dossier-donnees", data.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // The console writes its log as launcher.log in the data folder given on its command line.
  const std::string log = read_file(data / "launcher.log");
  // The console must exit normally with status 0; otherwise the raw wait status and the log are
  // printed.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << log;
  EXPECT_NE(log.find("mise à jour par fichiers impossible (signature de la liste : signature invalide)"),
            std::string::npos) << log;
  // After refusing the list, the console still installs 1.1.0 through the archive.
  EXPECT_EQ(maj::installed_version(bench.game_folder()), (maj::VersionNumber{1, 1, 0}));
}
#endif

// The console refuses to repair while the game runs, as the window does.
TEST_F(ByFiles, ConsoleRefusesToVerifyWhileTheGameRuns) {
  installed_then_newer();
  const fs::path runtime = bench.root() / "execution";
  fs::create_directories(runtime);
  // Permissions are replaced so that only the owner can use the runtime folder.
  fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
  // The game holds its lock in the runtime folder.
  const int lock = ::open((runtime / "VelmoraClient.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
  // XDG_RUNTIME_DIR points the console at this folder, where it finds the held lock.
  const std::string command = std::string("XDG_RUNTIME_DIR='") + runtime.string() +
                              "' LANG=fr_FR.UTF-8 LC_ALL=fr_FR.UTF-8 '" + VMR_CONSOLE +
                              "' --verifier --serveur-maj '" + bench.update_address() + "' --dossier-jeu '" +
                              bench.game_folder().string() + "' 2>&1";
  std::string out;
  std::unique_ptr<std::FILE, decltype(&pclose)> pipe(popen(command.c_str(), "r"), &pclose);
  ASSERT_TRUE(pipe);
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0;) out.append(buffer, n);
  const int code = pclose(pipe.release());
  ::close(lock);
  EXPECT_NE(code, 0) << out;
  EXPECT_NE(out.find("Fermez le jeu avant de vérifier ses fichiers."), std::string::npos) << out;
  // The refusal comes before any check starts: no verification phase is printed.
  EXPECT_EQ(out.find("Vérification des fichiers"), std::string::npos) << out;
}
#endif

// An unchanged file damaged on the installed side is read back after its
// copy, found wrong, and fetched instead; files a resumed staging folder
// holds that the new list does not name are swept away.
TEST_F(ByFiles, DamagedSourcesAreFetchedAndStraysOfAResumedStagingAreSwept) {
  installed_then_newer();
  const fs::path old_folder = bench.game_folder() / "versions" / "1.0.0";
  // One bit flipped in the installed 1.0.0 copy of commun.bin, which 1.1.0 shares unchanged, so
  // copying it from the old folder gives wrong bytes.
  std::string damaged = read_file(old_folder / "data" / "commun.bin");
  damaged[5] = static_cast<char>(damaged[5] ^ 1);
  write_file(old_folder / "data" / "commun.bin", damaged);
  const fs::path staging = bench.game_folder() / "versions" / "1.1.0.partiel";
  // Files in a reused staging folder that the 1.1.0 list does not name; they must not end up in
  // the version.
  write_file(staging / "data" / "vieux.bin", "d'une liste précédente");
  write_file(staging / "docs" / "ancien" / "notes.txt", "aussi");

  auto run = install();
  ASSERT_TRUE(run.result) << run.result.error().detail;
  EXPECT_EQ(log_text().find("mise à jour par fichiers impossible"), std::string::npos) << log_text();
  // commun.bin (300 000 bytes) came down besides the changed and new entries.
  ASSERT_FALSE(run.progress.empty());
  // commun.bin was fetched as well, so the total exceeds change.bin, nouveau.bin and commun.bin
  // together.
  EXPECT_GT(run.progress.back().total, 200000u + 100000 + 300000);
  const auto installed = installed_tree();
  EXPECT_FALSE(installed.contains("data/vieux.bin"));
  EXPECT_FALSE(installed.contains("docs/ancien/notes.txt"));
  // The installed commun.bin has the release's digest and not that of the damaged copy.
  EXPECT_EQ(installed.at("data/commun.bin"), vmr_tests::sha256_hex(read_file(bench.source("1.1.0") / "data" / "commun.bin")));
}

// ---- A first installation streamed from the archive's entries ---------------

// Every request for the archive asked for a range, and no byte of the
// archive was ever kept in tmp\ (looked at each progress message).
TEST_F(ByFiles, FirstInstallStreamsIntoPlaceAndMatchesTheArchiveRoad) {
  publish("1.0.0");
  // Checked at every progress message: any name starting with "client-" in tmp means archive bytes
  // were stored there.
  const fs::path tmp = bench.game_folder() / "tmp";
  bool archive_on_disk = false;
  std::atomic<bool> pause{false};
  auto run = install(bench.game_folder(), pause, [&](const maj::Progress&) {
    std::error_code error;
    // The error_code form of the iterator makes a missing tmp folder end the loop quietly.
    for (auto it = fs::directory_iterator(tmp, error); !error && it != fs::directory_iterator(); ++it) {
      if (it->path().filename().string().starts_with("client-")) archive_on_disk = true;
    }
  });
  ASSERT_TRUE(run.result) << run.result.error().detail;
  EXPECT_FALSE(archive_on_disk);
  EXPECT_EQ(log_text().find("impossible ("), std::string::npos) << log_text();
  // ranges_asked returns the Range headers the server saw for the archive. Each one must be a byte
  // range.
  const auto ranges = bench.server().ranges_asked("/maj/client-1.0.0.zip");
  ASSERT_FALSE(ranges.empty());
  for (const std::string& range : ranges) EXPECT_TRUE(range.starts_with("bytes=")) << range;
  // Progress counts the archive's bytes (and the list's), up to the end.
  const std::uint64_t archive = fs::file_size(bench.archive("1.0.0"));
  const std::uint64_t list = fs::file_size(bench.updates() / "client-1.0.0.fichiers.json");
  ASSERT_FALSE(run.progress.empty());
  EXPECT_EQ(run.progress.back().done, run.progress.back().total);
  // The total lies between the list plus half the archive and the list plus the whole archive,
  // because the stream road does not have to fetch every archive byte.
  EXPECT_GT(run.progress.back().total, list + archive / 2);
  EXPECT_LE(run.progress.back().total, list + archive);
  EXPECT_EQ(maj::installed_version(bench.game_folder()), (maj::VersionNumber{1, 0, 0}));
  // Neither the staging folder nor a kept archive is left, and the tree matches the archive
  // road's, kept list included.
  EXPECT_FALSE(fs::exists(bench.game_folder() / "versions" / "1.0.0.partiel"));
  EXPECT_EQ(installed_tree("1.0.0"), full_install_of("1.0.0"));
#ifndef _WIN32
  EXPECT_NE(fs::status(bench.game_folder() / "versions" / "1.0.0" / "Velmora.exe").permissions() & fs::perms::owner_exec,
            fs::perms::none);
#endif
}

// Each reason to leave the stream road ends in a correct installation from
// the whole archive, with one log line saying why.
TEST(StreamFallback, EveryFaultEndsInAnInstallFromTheArchive) {
  // The same shape as the files-road cases, applied to a first installation of 1.0.0.
  struct Case {
    const char* name;
    std::function<void(Bench&)> spoil;
    const char* reason;
  };
  const Case cases[] = {
      {"no list",
       [&](Bench& bench) {
         rewrite_manifest(bench, [](maj::Manifeste& m) { m.fichiers.reset(), m.sha256Fichiers.reset(), m.signatureFichiers.reset(); });
       },
       "(pas de liste des fichiers publiée)"},
      {"list signature wrong",
       [&](Bench& bench) {
         rewrite_manifest(bench, [](maj::Manifeste& m) {
           m.signatureFichiers = vmr_tests::sign_with_dev_key(maj::file_list_signed_text("1.0.0", std::string(64, '0')));
         });
       },
       "(signature de la liste : signature invalide)"},
      {"Range ignored",
       [](Bench& bench) {
         bench.server().set_scenario({{"regles", {{{"chemin", "/maj/client-1.0.0.zip"}, {"ignorerRange", true}}}}});
       },
       "(le serveur ignore les requêtes partielles (réponse 200))"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    struct Fixture : ByFiles {
      void TestBody() override {}
    } f;
    VMR_REQUIRE_BENCH(f.bench);
    commun::set_language(commun::Langue::fr);
    vmr_tests::clear_log();
    f.publish("1.0.0");
    c.spoil(f.bench);
    auto run = f.install();
    ASSERT_TRUE(run.result) << run.result.error().detail;
    const std::string log = log_text();
    // Exactly one "impossible (" line in the whole log.
    EXPECT_EQ(count_of(log, "impossible ("), 1u) << log;
    EXPECT_NE(log.find(std::string("installation en flux impossible ") + c.reason + " : téléchargement de l'archive complète"),
              std::string::npos)
        << log;
    ASSERT_FALSE(run.progress.empty());
    // The fallback downloaded exactly the archive's size.
    EXPECT_EQ(run.progress.back().total, fs::file_size(f.bench.archive("1.0.0")));
    const auto installed = f.installed_tree("1.0.0");
    for (const auto& [name, bytes] : tree(f.bench.source("1.0.0"))) {
      EXPECT_EQ(installed.count(name), 1u) << name;
      if (installed.count(name)) {
        EXPECT_EQ(installed.at(name), bytes) << name;
      }
    }
    EXPECT_EQ(maj::installed_version(f.bench.game_folder()), (maj::VersionNumber{1, 0, 0}));
  }
}

// A byte changed inside an entry of the served archive: the entry is refused
// before it reaches its place, and the archive road then refuses the whole
// archive by its digest; nothing is installed.
TEST_F(ByFiles, DamagedEntryIsRefusedBeforeItIsWritten) {
  publish("1.0.0");
  // The list gives each entry's position, header length and compressed size in the archive, so a
  // byte inside commun.bin's compressed data can be found.
  auto list = maj::read_file_list(read_file(bench.updates() / "client-1.0.0.fichiers.json"));
  ASSERT_TRUE(list);
  const maj::EntreeFichier* damaged = nullptr;
  for (const auto& entry : list->fichiers) {
    if (entry.chemin == "data/commun.bin") damaged = &entry;
  }
  ASSERT_NE(damaged, nullptr);
  std::string archive = read_file(bench.archive("1.0.0"));
  // The middle of the entry's compressed data: position plus header plus half of the compressed
  // size.
  const std::size_t at = damaged->position + damaged->entete + damaged->tailleCompressee / 2;
  archive[at] = static_cast<char>(archive[at] ^ 0x10);
  // With the archive rewritten, its digest no longer matches either, so the archive road also
  // refuses it.
  write_file(bench.archive("1.0.0"), archive);

  const fs::path staging = bench.game_folder() / "versions" / "1.0.0.partiel";
  bool written = false;
  std::atomic<bool> pause{false};
  auto run = install(bench.game_folder(), pause, [&](const maj::Progress&) {
    // Set if the damaged entry ever appears in the staging folder, even for a moment between
    // progress messages.
    if (fs::exists(staging / "data" / "commun.bin")) written = true;
  });
  ASSERT_FALSE(run.result);
  // The run fails as damaged_file, and no version is installed.
  EXPECT_EQ(run.result.error().kind, maj::UpdateErrorKind::damaged_file);
  const std::string log = log_text();
  EXPECT_NE(log.find("installation en flux impossible ("), std::string::npos) << log;
  EXPECT_NE(log.find("« data/commun.bin »"), std::string::npos) << log;
  EXPECT_FALSE(written);
  EXPECT_FALSE(fs::exists(staging / "data" / "commun.bin"));
  EXPECT_FALSE(maj::installed_version(bench.game_folder()));
  EXPECT_FALSE(fs::exists(bench.game_folder() / "versions" / "1.0.0"));
}

// Paused part-way, the first installation keeps what it wrote; the next run
// ends it, the same game as the archive road's.
TEST_F(ByFiles, PausedFirstInstallResumesAndMatchesTheArchiveRoad) {
  publish("1.0.0");
  // A rate of 200000 bytes a second, so the pause after the list plus 250000 bytes lands part way
  // through the archive.
  bench.server().set_scenario({{"regles", {{{"chemin", "/maj/client-1.0.0.zip"}, {"octetsParSeconde", 200000u}}}}});
  const std::uint64_t list = fs::file_size(bench.updates() / "client-1.0.0.fichiers.json");
  std::atomic<bool> pause{false};
  auto first = install(bench.game_folder(), pause, [&](const maj::Progress& p) {
    if (p.done > list + 250000) pause = true;
  });
  ASSERT_FALSE(first.result);
  EXPECT_EQ(first.result.error().kind, maj::UpdateErrorKind::paused);
  // The paused run leaves its staging folder but no installed version.
  EXPECT_TRUE(fs::is_directory(bench.game_folder() / "versions" / "1.0.0.partiel"));
  EXPECT_FALSE(maj::installed_version(bench.game_folder()));

  bench.server().set_scenario({{"regles", nlohmann::ordered_json::array()}});
  auto second = install();
  ASSERT_TRUE(second.result) << second.result.error().detail;
  ASSERT_FALSE(second.progress.empty());
  // The second run fetches less, because the staged entries are kept.
  EXPECT_LT(second.progress.back().total, first.progress.back().total);
  EXPECT_EQ(log_text().find("impossible ("), std::string::npos) << log_text();
  EXPECT_EQ(installed_tree("1.0.0"), full_install_of("1.0.0"));
}

TEST_F(ByFiles, CutFirstInstallIsTriedAgainAndEndsWhole) {
  publish("1.0.0");
  bench.server().set_scenario(
      {{"regles", {{{"chemin", "/maj/client-1.0.0.zip"}, {"fois", 1u}, {"couperApresOctets", 250000u}}}}});
  auto run = install();
  ASSERT_TRUE(run.result) << run.result.error().detail;
  EXPECT_NE(log_text().find("téléchargement coupé, nouvel essai"), std::string::npos) << log_text();
  EXPECT_EQ(log_text().find("impossible ("), std::string::npos) << log_text();
  EXPECT_EQ(installed_tree("1.0.0"), full_install_of("1.0.0"));
}

// ---- Resuming inside an entry ------------------------------------------------

// Text that deflate shrinks into many blocks whose ends fall anywhere in a
// byte: what a resumed inflation must pick up exactly.
std::string text_like(std::size_t size, std::uint32_t seed) {
  static const char* const words[] = {"velmora ", "monde ", "carte ", "épée ", "forêt ", "rivière ",
                                      "château ", "dragon\n", "nuit ", "lune ", "pont ", "chemin\n"};
  std::string out;
  // Each seed gives its own repeatable sequence of words from the shift-and-xor steps below.
  std::uint32_t x = seed * 2654435761u + 7;
  while (out.size() < size) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    // x % 12 picks one of the twelve words.
    out += words[x % 12];
  }
  // The text is cut to exactly `size` bytes, even in the middle of a word.
  out.resize(size);
  return out;
}

// Paused half-way through one large entry (a first installation, then an
// update whose one changed file is that entry): the next run asks for the
// entry from where its bytes stopped, not from its start, and ends with the
// archive road's game.
TEST(ResumeInsideAnEntry, PausedRunGoesOnFromWhereTheEntryStopped) {
  // The same scenario runs twice: as a first installation of 1.0.0, then as an update to 1.1.0
  // with gros.txt as its one changed entry.
  for (const bool update : {false, true}) {
    SCOPED_TRACE(update ? "update" : "first installation");
    struct Fixture : ByFiles {
      void TestBody() override {}
    } f;
    VMR_REQUIRE_BENCH(f.bench);
    commun::set_language(commun::Langue::fr);
    // Publishes three files: gros.txt is 6,000,000 bytes of text from the seed, and the other two
    // are the same for every seed.
    auto publish_big = [&](const std::string& version, std::uint32_t seed) {
      const fs::path source = f.bench.source(version);
      write_file(source / "Velmora.exe", "#!/bin/sh\necho jeu\n");
      write_file(source / "data" / "petit.txt", "petit");
      write_file(source / "data" / "gros.txt", text_like(6000000, seed));
      publier::PublishOptions options;
      options.key = vmr_tests::dev_private_key();
      options.game = source;
      options.version = version;
      options.output = f.bench.updates();
      ASSERT_TRUE(publier::publish(options));
    };
    const std::string version = update ? "1.1.0" : "1.0.0";
    if (update) {
      // For the update pass, 1.0.0 with seed 1 is installed first. 1.1.0 uses seed 2, so only
      // gros.txt differs.
      publish_big("1.0.0", 1);
      ASSERT_TRUE(f.install().result);
    }
    publish_big(version, 2);
    vmr_tests::clear_log();
    auto list = maj::read_file_list(read_file(f.bench.updates() / ("client-" + version + ".fichiers.json")));
    ASSERT_TRUE(list);
    maj::EntreeFichier big;
    for (const auto& entry : list->fichiers) {
      if (entry.chemin == "data/gros.txt") big = entry;
    }
    // Method 8 is deflate in ZIP, so the resumption has to pick up a deflate stream part way
    // through.
    ASSERT_EQ(big.methode, 8);
    // More than 500000 compressed bytes, so the pause at half the entry falls well inside it.
    ASSERT_GT(big.tailleCompressee, 500000u);

    const std::string path = "/maj/client-" + version + ".zip";
    // A rate of 400000 bytes a second, so the pause comes while gros.txt is coming down.
    f.bench.server().set_scenario({{"regles", {{{"chemin", path}, {"octetsParSeconde", 400000u}}}}});
    const std::uint64_t list_bytes = list ? fs::file_size(f.bench.updates() / ("client-" + version + ".fichiers.json")) : 0;
    std::atomic<bool> pause{false};
    std::uint64_t seen = 0;
    auto first = f.install(f.bench.game_folder(), pause, [&](const maj::Progress& p) {
      seen = p.done;
      // `seen` keeps the last reported count. The pause is set once the count passes the list plus
      // half of the entry's compressed size.
      if (p.done > list_bytes + big.tailleCompressee / 2) pause = true;
    });
    ASSERT_FALSE(first.result);
    ASSERT_EQ(first.result.error().kind, maj::UpdateErrorKind::paused);
    // Requests made so far are counted, so the loop below only looks at the second run's requests.
    const std::size_t asked_before = f.bench.server().ranges_asked(path).size();

    f.bench.server().set_scenario({{"regles", nlohmann::ordered_json::array()}});
    auto second = f.install();
    ASSERT_TRUE(second.result) << second.result.error().detail;
    const std::string log = log_text();
    EXPECT_EQ(log.find("impossible ("), std::string::npos) << log;
    EXPECT_NE(log.find("reprise de « data/gros.txt » à "), std::string::npos) << log;
    // The request of the second run for that entry starts inside it, past
    // what the first run had reported received less one deflate block.
    const auto ranges = f.bench.server().ranges_asked(path);
    ASSERT_GT(ranges.size(), asked_before);
    // The entry's compressed data starts after its header.
    const std::uint64_t data_start = big.position + big.entete;
    bool inside = false;
    for (std::size_t i = asked_before; i < ranges.size(); ++i) {
      std::uint64_t start = 0;
      ASSERT_EQ(std::sscanf(ranges[i].c_str(), "bytes=%" SCNu64 "-", &start), 1) << ranges[i];
      // Only a range starting strictly inside the entry's data counts as a resumption within the
      // entry.
      if (start > data_start && start < big.end()) {
        inside = true;
        // The start plus 131072 must pass the smaller of the bytes the first run reported and the
        // end of the entry's data. The resumption may go back at most 131072 bytes.
        const std::uint64_t received_before = seen - list_bytes;
        EXPECT_GT(start + 131072, std::min<std::uint64_t>(received_before, data_start + big.tailleCompressee)) << ranges[i];
      }
    }
    EXPECT_TRUE(inside);
    EXPECT_EQ(f.installed_tree(version), f.full_install_of(version));
  }
}

// A connection cut in the middle of a large entry: the retry of the same
// run asks for the rest of that entry only.
TEST_F(ByFiles, CutMidEntryIsResumedInsideTheEntry) {
  // A single version with one 6,000,000-byte text entry, seed 3.
  const fs::path source = bench.source("1.0.0");
  write_file(source / "Velmora.exe", "#!/bin/sh\necho jeu\n");
  write_file(source / "data" / "gros.txt", text_like(6000000, 3));
  publier::PublishOptions options;
  options.key = vmr_tests::dev_private_key();
  options.game = source;
  options.version = "1.0.0";
  options.output = bench.updates();
  ASSERT_TRUE(publier::publish(options));
  // The first archive request is cut after 400000 bytes, inside gros.txt.
  bench.server().set_scenario(
      {{"regles", {{{"chemin", "/maj/client-1.0.0.zip"}, {"fois", 1u}, {"couperApresOctets", 400000u}}}}});
  auto run = install();
  ASSERT_TRUE(run.result) << run.result.error().detail;
  const std::string log = log_text();
  EXPECT_NE(log.find("téléchargement coupé, nouvel essai"), std::string::npos) << log;
  EXPECT_NE(log.find("reprise de « data/gros.txt » à "), std::string::npos) << log;
  const auto ranges = bench.server().ranges_asked("/maj/client-1.0.0.zip");
  // Exactly two requests: the cut one and its retry within the same run.
  ASSERT_EQ(ranges.size(), 2u);
  std::uint64_t start = 0;
  ASSERT_EQ(std::sscanf(ranges[1].c_str(), "bytes=%" SCNu64 "-", &start), 1) << ranges[1];
  // The retry starts at or before byte 400000 and less than 131072 bytes before it. For example, a
  // start of 300000 passes, since 300000 + 131072 = 431072 > 400000.
  EXPECT_GT(start + 131072, 400000u);
  EXPECT_LE(start, 400000u);
  EXPECT_EQ(installed_tree("1.0.0"), full_install_of("1.0.0"));
}
