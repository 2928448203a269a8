/*
 * Integration tests of the launcher's installation against the local services bench: each test
 * publishes a release, reads it back as a plan through the launcher's own check, then installs it
 * with `install_version` (result and events) or with `run_installation_task` (events ending in one
 * `InstallFinished`). Server scenarios cut, throttle, refuse or lengthen the archive download, and
 * the tests then check the events, the captured log, the request counts, the partial pair in `tmp`
 * (the `.partiel` file and its `.partiel.json` sidecar) and what is left in the game folder. Small
 * mounted disks, a chunked server without Content-Length and planted links cover space, unknown
 * sizes and links. Every fixture test starts in French with an empty log, so exact texts can be
 * compared.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <thread>

#include "commun/journal_capture.hpp"
#include "commun/sentinelle.hpp"
#include "commun/langue.hpp"
#include "commun/petit_disque.hpp"
#include "integration/maj-installation/banc.hpp"
#include "maj/dossier_cible.hpp"
#include "maj/installation.hpp"
#include "commun/fabrique_zip.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using maj::UpdateErrorKind;
using vmr_tests::Bench;
using vmr_tests::log_text;
using vmr_tests::read_file;
using vmr_tests::write_file;

namespace {

// The three retry waits are cut to milliseconds so that cut downloads finish quickly; the logged
// retry texts still say 2s, 5s and 10s, as the tests below expect.
const maj::DownloadTiming fast_waits{{10ms, 20ms, 30ms}, 1ms};

// The result starts as a failure holding an empty `UpdateError`, so a run that never assigns it
// reads as failed.
struct InstallRun {
  std::expected<maj::VersionNumber, maj::UpdateError> result = std::unexpected(maj::UpdateError{});
  std::vector<maj::UpdateEvent> events;
};

// Runs the installation on the calling thread with no repaint handle, then drains the channel, so
// `events` holds every message sent during the call; it has no final `InstallFinished` message,
// which only `run_task` produces.
InstallRun install(Bench& bench, const maj::UpdatePlan& plan, const std::atomic<bool>& pause,
            const maj::DownloadTiming& timing = fast_waits) {
  auto [sender, receiver] = commun::make_channel<maj::UpdateEvent>();
  InstallRun run;
  run.result = maj::install_version(bench.game_folder(), bench.update_address(), plan, pause, sender, {}, timing);
  for (auto& event : receiver.take_all()) run.events.push_back(std::move(event));
  return run;
}

// Same as above with a pause flag of its own that is never set.
InstallRun install(Bench& bench, const maj::UpdatePlan& plan) {
  std::atomic<bool> pause{false};
  return install(bench, plan, pause);
}

// The whole task, with its final message.
std::vector<maj::UpdateEvent> run_task(Bench& bench, const maj::UpdatePlan& plan,
                                       const maj::DownloadTiming& timing = fast_waits) {
  // The pause flag is shared and never set, and the sender is moved into the task; the events are
  // read only after the task has returned.
  auto [sender, receiver] = commun::make_channel<maj::UpdateEvent>();
  maj::run_installation_task(bench.game_folder(), bench.update_address(), plan,
                             std::make_shared<std::atomic<bool>>(false), std::move(sender), {}, timing);
  std::vector<maj::UpdateEvent> events;
  for (auto& event : receiver.take_all()) events.push_back(std::move(event));
  return events;
}

// Returns the failure texts only when the last event is an `InstallFinished` holding
// `FailureTexts`; null for no events, another last event, or a success or pause outcome.
const maj::FailureTexts* failure_of(const std::vector<maj::UpdateEvent>& events) {
  if (events.empty()) return nullptr;
  auto* finished = std::get_if<maj::InstallFinished>(&events.back());
  return finished ? std::get_if<maj::FailureTexts>(&finished->outcome) : nullptr;
}

bool logged(std::string_view text) { return log_text().find(text) != std::string::npos; }

// Polls every 5 ms for up to 6000 rounds, about 30 seconds, then looks once more so that a text
// logged during the last sleep still counts.
bool wait_for_log(std::string_view text) {
  for (int i = 0; i < 6000 && !logged(text); ++i) std::this_thread::sleep_for(5ms);
  return logged(text);
}

// Lists every path under `root`, relative and with forward slashes, leaving out `skipped` and all
// it holds; sorting makes two listings comparable whatever order the iterator walks in.
std::vector<std::string> tree_outside(const fs::path& root, const fs::path& skipped) {
  std::vector<std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    if (it->path() == skipped) {
      // Without this the iterator would still go down into the skipped folder on the next
      // increment.
      it.disable_recursion_pending();
      continue;
    }
    out.push_back(fs::relative(it->path(), root).generic_string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

class Installation : public ::testing::Test {
 protected:
  // The macro skips on a build with the release key and fails when the bench cannot serve; the
  // language and the empty log make the exact French texts and `logged()` checks valid for this
  // test alone.
  void SetUp() override {
    VMR_REQUIRE_BENCH(bench);
    commun::set_language(commun::Langue::fr);
    vmr_tests::clear_log();
  }

  // EXPECT rather than ASSERT so the helper can return: on failure it hands back a default plan
  // and the test fails further on. By default 300000 bytes of data with seed 1.
  maj::UpdatePlan publish_and_check(const std::string& version, std::size_t size = 300000, std::uint32_t seed = 1) {
    EXPECT_TRUE(bench.publish(version, size, seed));
    auto plan = bench.check();
    EXPECT_TRUE(plan);
    return plan.value_or(maj::UpdatePlan{});
  }

  // Counts the requests the local server saw for this version's archive path.
  std::size_t archive_requests(const std::string& version) {
    return bench.server().request_count("/maj/client-" + version + ".zip");
  }

  Bench bench;
};

}  // namespace

// Event order checked here: a first "Téléchargement" phase, then only progress messages, then one
// "Installation" phase just before the final message, which names 1.0.0.
TEST_F(Installation, FreshInstallReportsPhasesThrottledProgressAndOneFinalMessage) {
  auto plan = publish_and_check("1.0.0");
  const std::uint64_t size = fs::file_size(bench.archive("1.0.0"));
  auto events = run_task(bench, plan);

  ASSERT_GE(events.size(), 4u);
  ASSERT_TRUE(std::holds_alternative<maj::Phase>(events.front()));
  EXPECT_EQ(std::get<maj::Phase>(events.front()).text, "Téléchargement");
  std::vector<maj::Progress> progress;
  std::size_t installing_at = 0;
  // Skips the first and the last event, both checked apart.
  for (std::size_t i = 1; i + 1 < events.size(); ++i) {
    if (auto* p = std::get_if<maj::Progress>(&events[i])) {
      EXPECT_EQ(installing_at, 0u) << "progress after the installing phase";
      progress.push_back(*p);
    } else if (auto* phase = std::get_if<maj::Phase>(&events[i])) {
      EXPECT_EQ(phase->text, "Installation");
      installing_at = i;
    } else {
      ADD_FAILURE() << "unexpected message " << events[i].index();
    }
  }
  // The installing phase must be the second to last event, with nothing between it and the final
  // message.
  EXPECT_EQ(installing_at, events.size() - 2);
  auto* finished = std::get_if<maj::InstallFinished>(&events.back());
  ASSERT_NE(finished, nullptr);
  EXPECT_EQ(std::get<maj::VersionNumber>(finished->outcome), (maj::VersionNumber{1, 0, 0}));

  ASSERT_FALSE(progress.empty());
  // Progress must start at 0 and end at exactly the archive's size on disk.
  EXPECT_EQ(progress.front().done, 0u);
  EXPECT_EQ(progress.back().done, size);
  std::uint64_t last_percent = 0;
  for (std::size_t i = 0; i < progress.size(); ++i) {
    EXPECT_TRUE(progress[i].size_known);
    EXPECT_EQ(progress[i].total, size);
    // Integer percent: with a 200000-byte archive, 1999 bytes done is 0% and 2000 is 1%, so each
    // message must move to a higher whole percent than the one before.
    const std::uint64_t percent = progress[i].done * 100 / size;
    if (i > 0) {
      EXPECT_GT(percent, last_percent) << "two messages for the same percent";
    }
    last_percent = percent;
  }

  EXPECT_TRUE(bench.same_as_source("1.0.0"));
  // A finished install leaves nothing in `tmp`, neither the partial file nor its sidecar.
  EXPECT_TRUE(fs::is_empty(bench.game_folder() / "tmp"));
  // The record is compared byte for byte; on a first installation the previous version is null.
  EXPECT_EQ(read_file(bench.game_folder() / "actuelle.json"),
            "{\n  \"version\": \"1.0.0\",\n  \"precedente\": null\n}");
  // The execute bit given to Velmora.exe when the game was made must survive the archive and the
  // install.
  const auto exec = fs::status(bench.game_folder() / "versions" / "1.0.0" / "Velmora.exe").permissions();
  EXPECT_NE(exec & fs::perms::owner_exec, fs::perms::none);
}

TEST_F(Installation, CutConnectionResumesFromThePartialFile) {
  auto plan = publish_and_check("1.0.0");
  // One cut after 100000 bytes: one retry with the first wait, resumed at exactly 100000 bytes,
  // two requests in all.
  bench.server().set_scenario(
      {{"regles", {{{"chemin", "/maj/client-1.0.0.zip"}, {"fois", 1u}, {"couperApresOctets", 100000u}}}}});
  auto run = install(bench, plan);
  ASSERT_TRUE(run.result) << run.result.error().detail;
  EXPECT_TRUE(logged("téléchargement coupé, nouvel essai dans 2s : ")) << log_text();
  EXPECT_TRUE(logged("reprise du téléchargement à 100000 octets")) << log_text();
  EXPECT_EQ(archive_requests("1.0.0"), 2u);
  EXPECT_TRUE(bench.same_as_source("1.0.0"));
}

// Every request is cut after 50000 bytes: the first try plus three retries make four requests, so
// 4 × 50000 = 200000 bytes end up in the partial file, the number the log's final failure line
// names.
TEST_F(Installation, ThreeCutsInARowEndWithTheConnectionFailureAndKeepThePartialPair) {
  auto plan = publish_and_check("1.0.0");
  bench.server().set_scenario({{"regles", {{{"chemin", "/maj/client-1.0.0.zip"}, {"couperApresOctets", 50000u}}}}});
  auto events = run_task(bench, plan);

  auto* failure = failure_of(events);
  ASSERT_NE(failure, nullptr);
  EXPECT_EQ(failure->title, "Serveur injoignable");
  EXPECT_EQ(failure->explanation,
            "Connexion au serveur impossible ou interrompue. Vérifiez votre connexion internet, puis cliquez sur "
            "Réessayer : le téléchargement reprendra où il s'est arrêté.");
  // The retries' log lines must come in the order 2s, 5s, 10s.
  EXPECT_EQ(archive_requests("1.0.0"), 4u);
  const std::string log = log_text();
  const auto first = log.find("nouvel essai dans 2s : ");
  const auto second = log.find("nouvel essai dans 5s : ");
  const auto third = log.find("nouvel essai dans 10s : ");
  ASSERT_NE(first, std::string::npos) << log;
  ASSERT_NE(second, std::string::npos) << log;
  ASSERT_NE(third, std::string::npos) << log;
  EXPECT_LT(first, second);
  EXPECT_LT(second, third);
  EXPECT_TRUE(logged("échec de la mise à jour : [adresse] : coupure à 200000 octets")) << log;
  // The failed run keeps the partial pair whole for a later run, and no version is installed.
  EXPECT_EQ(fs::file_size(bench.partial("1.0.0")), 200000u);
  EXPECT_TRUE(fs::exists(bench.sidecar("1.0.0")));
  EXPECT_FALSE(maj::installed_version(bench.game_folder()));
}

// Each case starts from a chosen partial file and sidecar and an optional server rule, then
// expects a successful install, the listed log texts present or absent, and an exact number of
// archive requests.
TEST_F(Installation, StartingFromAnExistingPartialFile) {
  enum class Partial { prefix, garbage, whole, none };
  enum class Sidecar { matching, other_version, other_digest, absent };
  struct Case {
    const char* name;
    Partial partial;
    Sidecar sidecar;
    nlohmann::ordered_json rule;  // null: the server behaves
    bool upper_case_digest;
    std::vector<std::string> logged;
    std::vector<std::string> not_logged;
    std::size_t requests;
  } cases[] = {
      {"reprise", Partial::prefix, Sidecar::matching, nullptr, false,
       {"reprise du téléchargement à 10000 octets"}, {"jeté", "coupé"}, 1},
      {"empreinte publiée en majuscules", Partial::prefix, Sidecar::matching, nullptr, true,
       {"reprise du téléchargement à 10000 octets"}, {"jeté"}, 1},
      {"Range ignoré", Partial::garbage, Sidecar::matching, {{"ignorerRange", true}}, false,
       {"le serveur ne reprend pas (réponse 200) : téléchargement depuis le début"}, {"reprise", "coupé"}, 1},
      {"416", Partial::garbage, Sidecar::matching, {{"forcer416", true}}, false,
       {"[adresse] : 416 pour bytes=10000-, on recommence", "nouvel essai dans 2s"}, {"reprise"}, 2},
      {"Content-Range faux", Partial::garbage, Sidecar::matching, {{"contentRangeFaux", true}, {"fois", 1u}}, false,
       {"[adresse]) : réponse 206 inattendue, on recommence", "nouvel essai dans 2s"}, {"reprise"}, 2},
      {"autre version", Partial::prefix, Sidecar::other_version, nullptr, false,
       {"partiel d'une autre version ou d'une autre empreinte : jeté"}, {"reprise"}, 1},
      {"autre empreinte", Partial::prefix, Sidecar::other_digest, nullptr, false,
       {"partiel d'une autre version ou d'une autre empreinte : jeté"}, {"reprise"}, 1},
      {"sans .partiel.json", Partial::prefix, Sidecar::absent, nullptr, false,
       {"partiel d'une autre version ou d'une autre empreinte : jeté"}, {"reprise"}, 1},
      {"rien", Partial::none, Sidecar::absent, nullptr, false, {}, {"jeté", "reprise"}, 1},
      // Every byte already there (a run stopped before the check): not too
      // long, the server has nothing more (416), and the archive comes again.
      {"partiel de la taille de l'archive", Partial::whole, Sidecar::matching, nullptr, false,
       {"on recommence"}, {"octets ou plus", "reprise"}, 2},
  };
  // A new bench per case, so no partial pair, installed version or scenario carries over; only the
  // log is shared and is cleared.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bench bench;
    ASSERT_TRUE(bench.ready());
    vmr_tests::clear_log();
    ASSERT_TRUE(bench.publish("1.0.0", 300000, 1));
    const std::string archive = read_file(bench.archive("1.0.0"));
    const std::string digest = vmr_tests::sha256_hex(archive);
    // Rewrites the published digest in capitals while the sidecar below keeps `digest` as
    // `sha256_hex` gives it; this case expects a resume, so the two must be taken as the same
    // digest whatever their letter case.
    if (c.upper_case_digest) {
      maj::Manifeste manifest = *maj::read_manifest(read_file(bench.updates() / "version.json"));
      std::transform(manifest.sha256.begin(), manifest.sha256.end(), manifest.sha256.begin(),
                     [](unsigned char ch) { return static_cast<char>(std::toupper(ch)); });
      write_file(bench.updates() / "version.json", maj::manifest_text(manifest));
    }
    auto plan = bench.check();
    EXPECT_TRUE(plan);
    // Goes on to the next case rather than stopping the whole table.
    if (!plan) continue;

    // Prefix is the real archive's first 10000 bytes; garbage is 10000 'x' bytes, which can only
    // pass if the download starts again from 0; whole is every byte already there.
    if (c.partial == Partial::prefix) write_file(bench.partial("1.0.0"), archive.substr(0, 10000));
    if (c.partial == Partial::garbage) write_file(bench.partial("1.0.0"), std::string(10000, 'x'));
    if (c.partial == Partial::whole) write_file(bench.partial("1.0.0"), archive);
    maj::InfoPartiel info{"1.0.0", digest};
    if (c.sidecar == Sidecar::other_version) info.version = "0.9.0";
    // 64 'a' characters: a digest shaped like a real one that matches neither the plan nor the
    // archive.
    if (c.sidecar == Sidecar::other_digest) info.sha256 = std::string(64, 'a');
    if (c.sidecar != Sidecar::absent) write_file(bench.sidecar("1.0.0"), maj::partial_info_text(info));
    // The case's rule gets the archive path added here; a null rule leaves this new bench's server
    // as it starts.
    if (!c.rule.is_null()) {
      nlohmann::ordered_json rule = c.rule;
      rule["chemin"] = "/maj/client-1.0.0.zip";
      bench.server().set_scenario({{"regles", {rule}}});
    }

    auto run = install(bench, *plan);
    EXPECT_TRUE(run.result) << run.result.error().detail;
    if (!run.result) continue;
    EXPECT_TRUE(bench.same_as_source("1.0.0"));
    for (const auto& text : c.logged) EXPECT_TRUE(logged(text)) << text << "\n" << log_text();
    for (const auto& text : c.not_logged) EXPECT_FALSE(logged(text)) << text << "\n" << log_text();
    // One request for a resume or a download from scratch; two where the server's answer makes the
    // download start again.
    EXPECT_EQ(bench.server().request_count("/maj/client-1.0.0.zip"), c.requests);
  }
}

TEST_F(Installation, WrongDigestDeletesThePartialPair) {
  auto plan = publish_and_check("1.0.0");
  std::string archive = read_file(bench.archive("1.0.0"));
  // XOR with 0x55 always changes the byte, so the archive no longer matches the digest that
  // `publish` put in version.json.
  archive[archive.size() / 2] = static_cast<char>(archive[archive.size() / 2] ^ 0x55);
  write_file(bench.archive("1.0.0"), archive);

  auto events = run_task(bench, plan);
  auto* failure = failure_of(events);
  ASSERT_NE(failure, nullptr);
  EXPECT_EQ(failure->title, "Échec de la mise à jour");
  EXPECT_EQ(failure->explanation,
            "Le fichier téléchargé est abîmé. Cliquez sur Réessayer pour le télécharger à nouveau.");
  // The log names both the expected digest from the plan and the digest of the bytes actually
  // received.
  EXPECT_TRUE(logged(": empreinte SHA-256 incorrecte (attendu " + plan.manifest.sha256 + ", obtenu " +
                     vmr_tests::sha256_hex(archive) + ")"))
      << log_text();
  // A wrong digest deletes the partial pair, unlike a cut, and the archive is fetched only once,
  // with no retry.
  EXPECT_FALSE(fs::exists(bench.partial("1.0.0")));
  EXPECT_FALSE(fs::exists(bench.sidecar("1.0.0")));
  EXPECT_EQ(archive_requests("1.0.0"), 1u);
}

TEST_F(Installation, StatusErrorEndsAtOnce) {
  auto plan = publish_and_check("1.0.0");
  // Every archive request answers 404.
  bench.server().set_scenario({{"regles", {{{"chemin", "/maj/client-1.0.0.zip"}, {"statut", 404u}}}}});
  auto run = install(bench, plan);
  ASSERT_FALSE(run.result);
  EXPECT_EQ(run.result.error().kind, UpdateErrorKind::unexpected_answer);
  // The detail names the full archive address, built from the update address and the manifest's
  // relative url.
  EXPECT_EQ(run.result.error().detail, bench.update_address() + "/client-1.0.0.zip : réponse HTTP 404");
  EXPECT_EQ(archive_requests("1.0.0"), 1u);
}

// Every request is cut after 50000 bytes; after two 1 ms waits the third retry waits 10 seconds,
// so the task can only end early through the pause flag.
TEST_F(Installation, PauseDuringTheLongestRetryWaitEndsTheTaskAtOnce) {
  auto plan = publish_and_check("1.0.0");
  bench.server().set_scenario({{"regles", {{{"chemin", "/maj/client-1.0.0.zip"}, {"couperApresOctets", 50000u}}}}});
  std::atomic<bool> pause{false};
  // Two short waits, then the real ten seconds: only the pause can end it early.
  const maj::DownloadTiming timing{{1ms, 1ms, 10s}, 10ms};
  InstallRun run;
  // The install runs on its own thread so this thread can watch the log and set the pause.
  std::thread task([&] { run = install(bench, plan, pause, timing); });
  const bool waiting = wait_for_log("nouvel essai dans 10s");
  pause = true;
  // Joined before any ASSERT, so the thread never outlives the references it captured, even when
  // the log text never came.
  task.join();
  ASSERT_TRUE(waiting) << log_text();
  ASSERT_FALSE(run.result);
  EXPECT_EQ(run.result.error().kind, UpdateErrorKind::paused);
  // The first try and two retries: three requests of 50000 bytes each, hence the 150000-byte
  // partial file.
  EXPECT_EQ(archive_requests("1.0.0"), 3u);
  EXPECT_EQ(fs::file_size(bench.partial("1.0.0")), 150000u);
  EXPECT_TRUE(fs::exists(bench.sidecar("1.0.0")));
}

TEST_F(Installation, PauseWhileDownloadingKeepsThePartialPairAndTheNextRunResumes) {
  auto plan = publish_and_check("1.0.0");
  // Throttled to 100000 bytes a second, so the download of the 300000-byte release is still
  // running when the pause is set.
  bench.server().set_scenario(
      {{"regles", {{{"chemin", "/maj/client-1.0.0.zip"}, {"octetsParSeconde", 100000u}}}}});
  auto [sender, receiver] = commun::make_channel<maj::UpdateEvent>();
  vmr_tests::RepaintSignal wakeup;
  auto pause = std::make_shared<std::atomic<bool>>(false);
  // The task runs as the launcher runs it, on its own thread with a repaint handle; std::thread
  // copies the arguments it is given.
  std::thread task(maj::run_installation_task, bench.game_folder(), bench.update_address(), plan, pause, sender,
                   wakeup.handle(), fast_waits);

  std::vector<maj::UpdateEvent> events;
  std::size_t seen = 0;
  bool downloading = false;
  for (int i = 0; i < 200 && !downloading; ++i) {
    // Waits for a repaint signalled after the `seen`-th one, at most 100 ms, and returns the new
    // count; up to 200 rounds, about 20 seconds, for a first progress past 0 bytes.
    seen = wakeup.wait_after(seen, 100ms);
    for (auto& event : receiver.take_all()) {
      if (auto* p = std::get_if<maj::Progress>(&event); p && p->done > 0) downloading = true;
      events.push_back(std::move(event));
    }
  }
  *pause = true;
  task.join();
  // Drained after the join so the final `InstallFinished` message is in `events`.
  for (auto& event : receiver.take_all()) events.push_back(std::move(event));
  ASSERT_TRUE(downloading);
  auto* finished = std::get_if<maj::InstallFinished>(&events.back());
  ASSERT_NE(finished, nullptr);
  EXPECT_TRUE(std::holds_alternative<maj::InstallPaused>(finished->outcome));
  EXPECT_FALSE(logged("échec de la mise à jour"));
  const auto kept = fs::file_size(bench.partial("1.0.0"));
  EXPECT_GT(kept, 0u);
  EXPECT_TRUE(fs::exists(bench.sidecar("1.0.0")));

  // An empty rule list lifts the throttle, so the second run only has to resume and finish.
  bench.server().set_scenario({{"regles", nlohmann::ordered_json::array()}});
  auto run = install(bench, plan);
  ASSERT_TRUE(run.result) << run.result.error().detail;
  // The resume must start at exactly the size the paused run left on disk.
  EXPECT_TRUE(logged(commun::fill("reprise du téléchargement à {} octets", kept))) << log_text();
  EXPECT_TRUE(bench.same_as_source("1.0.0"));
}

TEST_F(Installation, HostileArchivesAreRefusedAndTheCurrentVersionStays) {
  auto first = publish_and_check("1.0.0");
  ASSERT_TRUE(install(bench, first).result);
  // Everything outside the game folder before the hostile archives; after each refusal it must be
  // the same but for the newly published archive.
  const auto outside_before = tree_outside(bench.root(), bench.game_folder());

  for (const auto& c : vmr_tests::hostile_entries()) {
    SCOPED_TRACE(c.entry.name);
    const fs::path made = bench.root() / "fabrique.zip";
    // Two plain entries and the hostile one, signed and published as 1.1.0 by `publish_archive`,
    // so only the entry itself can cause the refusal.
    ASSERT_TRUE(vmr_tests::make_zip(made, {{"Velmora.exe", "jeu"}, {"data/a.txt", "a"}, c.entry}));
    const std::string bytes = read_file(made);
    // Removed before the tree is listed again, so the made zip does not show up in the comparison.
    fs::remove(made);
    ASSERT_TRUE(bench.publish_archive("1.1.0", bytes));
    auto plan = bench.check();
    EXPECT_TRUE(plan);
    if (!plan) continue;

    auto run = install(bench, *plan);
    EXPECT_FALSE(run.result);
    if (run.result) continue;
    // Each hostile entry has its own expected detail; the installed 1.0.0 stays current, and no
    // staging folder, new version folder or `tmp` leftover remains.
    EXPECT_EQ(run.result.error().kind, UpdateErrorKind::invalid_update);
    EXPECT_EQ(run.result.error().detail, c.detail);
    EXPECT_EQ(maj::installed_version(bench.game_folder()), (maj::VersionNumber{1, 0, 0}));
    EXPECT_FALSE(fs::exists(bench.game_folder() / "versions" / "1.1.0.partiel"));
    EXPECT_FALSE(fs::exists(bench.game_folder() / "versions" / "1.1.0"));
    EXPECT_TRUE(fs::is_empty(bench.game_folder() / "tmp"));
    auto outside = tree_outside(bench.root(), bench.game_folder());
    // The published archive overwrites the same path in each round, so it is the one expected
    // difference.
    std::erase(outside, "srv/maj/client-1.1.0.zip");
    EXPECT_EQ(outside, outside_before);
  }
  // An entry with an absolute path must not have been written at the filesystem's root.
  EXPECT_FALSE(fs::exists("/abs.txt"));
}

TEST_F(Installation, RecordAlwaysNamesACompleteVersionDuringAnUpdate) {
  ASSERT_TRUE(install(bench, publish_and_check("1.0.0")).result);
  // Two million bytes of data make the update last long enough for the watcher to read the record
  // many times.
  auto plan = publish_and_check("1.1.0", 2000000, 2);

  std::atomic<bool> done{false};
  std::size_t reads = 0;
  std::size_t without_version = 0;
  // Reads the installed version in a tight loop for the whole update; a single read that finds no
  // version counts as a failure, whatever step the install was at.
  std::thread watcher([&] {
    while (!done) {
      ++reads;
      if (!maj::installed_version(bench.game_folder())) ++without_version;
      std::this_thread::yield();
    }
  });
  auto run = install(bench, plan);
  done = true;
  watcher.join();
  ASSERT_TRUE(run.result) << run.result.error().detail;
  // At least one read proves the watcher ran at all before `done` was set.
  EXPECT_GT(reads, 0u);
  EXPECT_EQ(without_version, 0u);
  EXPECT_EQ(maj::installed_version(bench.game_folder()), (maj::VersionNumber{1, 1, 0}));
  // After the update the record names 1.1.0 as current and 1.0.0 as the previous one.
  EXPECT_EQ(maj::previous_version(bench.game_folder()), (maj::VersionNumber{1, 0, 0}));
}

TEST_F(Installation, VersionsOnDiskAreSwitchedToWithoutDownloadAndOlderOnesRefused) {
  ASSERT_TRUE(install(bench, publish_and_check("1.0.0")).result);
  ASSERT_TRUE(install(bench, publish_and_check("1.1.0", 300000, 2)).result);

  // The kept previous version, published again: switched to at once.
  auto back = publish_and_check("1.0.0");
  const std::size_t before = archive_requests("1.0.0");
  auto run = install(bench, back);
  ASSERT_TRUE(run.result) << run.result.error().detail;
  EXPECT_TRUE(run.events.empty());
  EXPECT_EQ(archive_requests("1.0.0"), before);
  EXPECT_EQ(maj::installed_version(bench.game_folder()), (maj::VersionNumber{1, 0, 0}));
  EXPECT_EQ(maj::previous_version(bench.game_folder()), (maj::VersionNumber{1, 1, 0}));

  // Installing the current version again changes nothing and downloads nothing.
  run = install(bench, back);
  ASSERT_TRUE(run.result);
  EXPECT_EQ(archive_requests("1.0.0"), before);

  // 0.9.0 is not on disk and older than the installed 1.0.0: refused as not authenticated before
  // its archive is asked for.
  auto older = publish_and_check("0.9.0", 1000, 3);
  run = install(bench, older);
  ASSERT_FALSE(run.result);
  EXPECT_EQ(run.result.error().kind, UpdateErrorKind::not_authenticated);
  EXPECT_EQ(run.result.error().detail, "version 0.9.0 plus ancienne que la version installée (1.0.0) : refusée");
  EXPECT_EQ(archive_requests("0.9.0"), 0u);
}

TEST_F(Installation, BadSignatureIsRefusedBeforeAnythingIsWritten) {
  ASSERT_TRUE(bench.publish("1.0.0", 1000, 1));
  maj::Manifeste manifest = *maj::read_manifest(read_file(bench.updates() / "version.json"));
  // The signature covers version 1.0.1 while the manifest says 1.0.0, so it does not match what
  // the client checks.
  manifest.signature = vmr_tests::sign_with_dev_key(maj::client_signed_text("1.0.1", manifest.sha256));
  write_file(bench.updates() / "version.json", maj::manifest_text(manifest));
  auto plan = bench.check();
  // The check still yields a plan; the refusal must come from the installation.
  ASSERT_TRUE(plan);

  auto events = run_task(bench, *plan);
  auto* failure = failure_of(events);
  ASSERT_NE(failure, nullptr);
  // The game's archive is refused, not a launcher: the text says so.
  EXPECT_EQ(failure->explanation,
            "La version du jeu proposée n'est pas authentifiée ou est plus ancienne que celle installée : elle a été "
            "refusée. Prévenez l'organisateur de la partie.");
  EXPECT_TRUE(logged("échec de la mise à jour : version.json du client 1.0.0 : signature invalide")) << log_text();
  // No game folder at all is created, and the archive is never requested.
  EXPECT_FALSE(fs::exists(bench.game_folder()));
  EXPECT_EQ(archive_requests("1.0.0"), 0u);
}

// ---- A small disk --------------------------------------------------------------

using vmr_tests::SmallDisk;

TEST_F(Installation, NotEnoughSpaceRefusesBeforeAnyByteIsWritten) {
  // Mounts a 50 MiB disk at the game folder; the test is skipped where mounting is refused.
  SmallDisk disk(bench.game_folder(), "50m");
  if (!disk.mounted()) GTEST_SKIP() << disk.refusal() << " : cas du disque trop petit non vérifié";
  auto plan = publish_and_check("1.0.0");
  auto events = run_task(bench, plan);
  auto* failure = failure_of(events);
  ASSERT_NE(failure, nullptr);
  EXPECT_EQ(failure->title, "Échec de la mise à jour");
  EXPECT_TRUE(failure->explanation.starts_with("Pas assez de place sur le disque : il faut 101 Mo libres, il en reste "))
      << failure->explanation;
  // The log names the `tmp` folder whose free space was measured.
  EXPECT_TRUE(logged((bench.game_folder() / "tmp").string() + " : ")) << log_text();
  // Refused before the download writes anything, so no partial file exists.
  EXPECT_FALSE(fs::exists(bench.partial("1.0.0")));
  EXPECT_EQ(archive_requests("1.0.0"), 1u);
}

// A disk with room for the game and the margin, not for the archive as
// well: a release with its list streams into place; the same release without
// it needs the archive beside the game and is refused before any byte.
TEST_F(Installation, NotEnoughSpaceForTheArchiveButRoomForTheGameWhenStreamed) {
  // 150 MiB is enough for the 30 MiB of noise data plus the margin, but not for the archive beside
  // it.
  SmallDisk disk(bench.game_folder(), "150m");
  if (!disk.mounted()) GTEST_SKIP() << "mount -t tmpfs refusé ici (droits) : cas du disque trop petit non vérifié";
  for (const bool with_list : {true, false}) {
    SCOPED_TRACE(with_list ? "avec liste" : "sans liste");
    const std::string version = with_list ? "1.0.0" : "1.1.0";
    ASSERT_TRUE(bench.publish(version, 30 * 1048576, 5, with_list));
    auto plan = bench.check();
    ASSERT_TRUE(plan);
    // The estimate the window checks a picked folder against, as well.
    EXPECT_EQ(maj::space_needed_for_first_installation(*plan) < 150u * 1048576, with_list);
    std::error_code error;
    // Clears what the first case installed, so the second case is a first installation too; a
    // different version keeps the partial paths apart.
    fs::remove_all(bench.game_folder() / "versions", error);
    fs::remove_all(bench.game_folder() / "tmp", error);
    fs::remove(bench.game_folder() / "actuelle.json", error);
    auto events = run_task(bench, *plan);
    if (with_list) {
      EXPECT_EQ(failure_of(events), nullptr) << log_text();
      EXPECT_TRUE(bench.same_as_source(version));
    } else {
      auto* failure = failure_of(events);
      ASSERT_NE(failure, nullptr);
      EXPECT_TRUE(failure->explanation.starts_with("Pas assez de place sur le disque")) << failure->explanation;
      EXPECT_FALSE(fs::exists(bench.partial(version)));
    }
  }
}

TEST_F(Installation, FullDiskKeepsThePartialPairForTheNextRun) {
  // A 110 MiB disk that the test itself fills while the download runs.
  SmallDisk disk(bench.game_folder(), "110m");
  if (!disk.mounted()) GTEST_SKIP() << disk.refusal() << " : cas du disque plein non vérifié";
  auto plan = publish_and_check("1.0.0", 1500000);
  // Without this the space estimate would refuse the install before any download on so small a
  // disk.
  plan.manifest.taille = 0;  // lets the estimate pass on this small disk
  bench.server().set_scenario(
      {{"regles", {{{"chemin", "/maj/client-1.0.0.zip"}, {"octetsParSeconde", 300000u}}}}});

  auto [sender, receiver] = commun::make_channel<maj::UpdateEvent>();
  vmr_tests::RepaintSignal wakeup;
  std::atomic<bool> pause{false};
  std::expected<maj::VersionNumber, maj::UpdateError> result = std::unexpected(maj::UpdateError{});
  // The install runs on its own thread while this thread fills the disk under it.
  std::thread task([&] {
    result = maj::install_version(bench.game_folder(), bench.update_address(), plan, pause, sender, wakeup.handle(),
                                  fast_waits);
  });
  bool downloading = false;
  std::size_t seen = 0;
  for (int i = 0; i < 200 && !downloading; ++i) {
    seen = wakeup.wait_after(seen, 100ms);
    for (auto& event : receiver.take_all()) {
      if (auto* p = std::get_if<maj::Progress>(&event); p && p->done > 0) downloading = true;
    }
  }
  // Fill what is left of the disk while the download runs.
  {
    // Opened inside the game folder, so the filler takes space on the same small disk.
    std::FILE* filler = plateforme::open_file(bench.game_folder() / "remplissage", "wb");
    ASSERT_NE(filler, nullptr);
    const std::string block(1 << 16, 'f');
    // Writes 64 KiB blocks until one is short, which happens when the disk is full.
    while (std::fwrite(block.data(), 1, block.size(), filler) == block.size()) {
    }
    std::fclose(filler);
  }
  task.join();
  ASSERT_TRUE(downloading);
  ASSERT_FALSE(result);
  // A full disk is reported as disk full, and the partial pair is kept for the next run.
  EXPECT_EQ(result.error().kind, UpdateErrorKind::disk_full) << result.error().detail;
  EXPECT_TRUE(fs::exists(bench.partial("1.0.0")));
  EXPECT_TRUE(fs::exists(bench.sidecar("1.0.0")));
  EXPECT_FALSE(maj::installed_version(bench.game_folder()));

  // With room back, the throttle lifted and the log cleared, the next install must resume and
  // finish.
  fs::remove(bench.game_folder() / "remplissage");
  bench.server().set_scenario({{"regles", nlohmann::ordered_json::array()}});
  vmr_tests::clear_log();
  auto run = install(bench, plan);
  ASSERT_TRUE(run.result) << run.result.error().detail;
  EXPECT_TRUE(logged("reprise du téléchargement à ")) << log_text();
  EXPECT_TRUE(bench.same_as_source("1.0.0"));
}

// ---- A server that does not state the archive's length ----------------------------


namespace {

// Serves one archive in chunks, without Content-Length, as some proxies do.
class ChunkedServer {
 public:
  // Serves `bytes` at `path` with chunked transfer, so the answer has no Content-Length.
  ChunkedServer(std::string path, std::string bytes) : bytes_(std::move(bytes)) {
    server_.Get(path, [this](const httplib::Request&, httplib::Response& response) {
      response.set_chunked_content_provider("application/zip", [this](std::size_t offset, httplib::DataSink& sink) {
        // Up to 64 KiB from `offset` per call: for 150000 bytes, calls at 0, 65536 and 131072 send
        // 65536, 65536 and 18928 bytes, and the last one also ends the answer.
        const std::size_t n = std::min<std::size_t>(65536, bytes_.size() - offset);
        if (n > 0) sink.write(bytes_.data() + offset, n);
        if (offset + n == bytes_.size()) sink.done();
        return true;
      });
    });
    // Any free loopback port; the server listens on its own thread from then on.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~ChunkedServer() {
    // Stopping first ends `listen_after_bind`, without which the join would never return.
    server_.stop();
    thread_.join();
  }
  // Only the archive's path is served, so the address is used for the download, not for a check.
  std::string update_address() const { return "http://127.0.0.1:" + std::to_string(port_) + "/maj"; }

 private:
  std::string bytes_;
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

}  // namespace

TEST_F(Installation, UnknownSizeReportsWholeMebibytesAndNeedsTheLargeEstimate) {
  auto plan = publish_and_check("1.0.0", 2600000);
  // With the published size removed and no Content-Length, the install runs without knowing the
  // archive's size.
  plan.manifest.taille.reset();
  ChunkedServer chunked("/maj/client-1.0.0.zip", read_file(bench.archive("1.0.0")));

  auto [sender, receiver] = commun::make_channel<maj::UpdateEvent>();
  std::atomic<bool> pause{false};
  auto result =
      maj::install_version(bench.game_folder(), chunked.update_address(), plan, pause, sender, {}, fast_waits);
  ASSERT_TRUE(result) << result.error().detail;
  std::vector<std::uint64_t> mebibytes;
  for (auto& event : receiver.take_all()) {
    if (auto* p = std::get_if<maj::Progress>(&event)) {
      EXPECT_FALSE(p->size_known);
      // With the size unknown, progress comes only at each whole mebibyte: the archive, about 2.6
      // million bytes of nearly incompressible noise, gives 0, 1 and 2.
      mebibytes.push_back(p->done / 1048576);
    }
  }
  EXPECT_EQ(mebibytes, (std::vector<std::uint64_t>{0, 1, 2}));
  EXPECT_TRUE(bench.same_as_source("1.0.0"));

  // The same download on a 50 MiB disk: 2 GiB are asked for, nothing is written.
  const fs::path small_game = bench.root() / "petit";
  // A 50 MiB disk for a second game folder beside the first one.
  SmallDisk disk(small_game, "50m");
  if (!disk.mounted()) GTEST_SKIP() << disk.refusal() << " : cas des 2 Gio non vérifié";
  auto refused =
      maj::install_version(small_game, chunked.update_address(), plan, pause, sender, {}, fast_waits);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, UpdateErrorKind::not_enough_space);
  // With no size to go on, the space check asks for 2147483648 bytes, 2 GiB, and refuses before
  // writing a partial file.
  EXPECT_EQ(refused.error().needed, 2147483648u);
  EXPECT_FALSE(fs::exists(small_game / "tmp" / "client-1.0.0.zip.partiel"));
}

// ---- A server that sends more than the archive's size ----------------------

TEST_F(Installation, ArchiveLongerThanItsKnownSizeIsStoppedThereAndDamaged) {
  struct Case {
    const char* name;
    // Without tailleZip in version.json the plan's size comes from the check's HEAD request.
    bool size_from_head;  // no tailleZip: the check asks HEAD
    bool no_length;       // the answer says nothing of its length
  } cases[] = {
      {"tailleZip, longueur annoncée plus grande", false, false},
      {"tailleZip, sans longueur", false, true},
      {"HEAD, sans longueur", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    vmr_tests::clear_log();
    EXPECT_TRUE(bench.publish("1.0.0", 300000, 1));
    const std::uint64_t size = fs::file_size(bench.archive("1.0.0"));
    if (c.size_from_head) {
      auto manifest = maj::read_manifest(read_file(bench.updates() / "version.json"));
      ASSERT_TRUE(manifest);
      manifest->tailleZip.reset();
      write_file(bench.updates() / "version.json", maj::manifest_text(*manifest));
    }
    // The rule applies only to GET, so a HEAD still answers the real size while the download sends
    // 3 MiB more than that, with or without a stated length.
    bench.server().set_scenario(
        {{"regles", {{{"chemin", "/maj/client-1.0.0.zip"}, {"methode", "GET"},
                      {"corpsGenere", size + 3 * 1048576}, {"sansLongueur", c.no_length}}}}});
    auto plan = bench.check();
    ASSERT_TRUE(plan);
    ASSERT_TRUE(plan->zip_size_known);
    // Every case must still know the true archive size before downloading.
    ASSERT_EQ(plan->zip_size, size);

    auto events = run_task(bench, *plan);
    auto* failure = failure_of(events);
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(failure->explanation,
              "Le fichier téléchargé est abîmé. Cliquez sur Réessayer pour le télécharger à nouveau.");
    for (const auto& event : events) {
      if (auto* p = std::get_if<maj::Progress>(&event)) {
        // No progress message may count past the archive's known size.
        EXPECT_LE(p->done, size);
      }
    }
    // The log states the known size where the download was stopped; the partial pair is then
    // deleted and nothing is installed.
    EXPECT_TRUE(logged(commun::fill("pour une archive de {} octets : arrêt", size))) << log_text();
    EXPECT_FALSE(fs::exists(bench.partial("1.0.0")));
    EXPECT_FALSE(fs::exists(bench.sidecar("1.0.0")));
    EXPECT_FALSE(fs::exists(bench.game_folder() / "versions" / "1.0.0"));
    // The rule is lifted so the next case's check and publish are not served the long body.
    bench.server().set_scenario({{"regles", nlohmann::ordered_json::array()}});
  }
}

TEST_F(Installation, DownloadNeverLeavesThePartialFileLongerThanTheArchive) {
  auto plan = publish_and_check("1.0.0");
  const std::uint64_t size = fs::file_size(bench.archive("1.0.0"));
  for (const bool no_length : {false, true}) {
    SCOPED_TRACE(no_length ? "sans longueur" : "longueur annoncée");
    // The archive path now answers 1 MiB more than the archive, with or without a length.
    bench.server().set_scenario({{"regles", {{{"chemin", "/maj/client-1.0.0.zip"},
                                              {"corpsGenere", size + 1048576},
                                              {"sansLongueur", no_length}}}}});
    const fs::path partial = bench.root() / ("seul-" + std::to_string(no_length)) / "client.zip.partiel";
    fs::create_directories(partial.parent_path());
    net::HttpClient client = net::make_service_client();
    std::atomic<bool> pause{false};
    std::int64_t throttle = -1;
    // `download_archive` on its own, into a partial file outside the game folder, with the
    // expected digest and the known size.
    auto result = maj::download_archive(
        client, maj::DownloadJob{bench.update_address() + "/client-1.0.0.zip", partial, maj::expected_digest(plan.manifest.sha256),
                                 std::nullopt, size},
        pause, throttle, {}, fast_waits);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, UpdateErrorKind::damaged_file) << result.error().detail;
    std::error_code error;
    const auto written = fs::file_size(partial, error);
    // The partial file is either gone (size read fails) or no longer than the archive.
    EXPECT_TRUE(error || written <= size) << written;
  }
  // A partial file already past the size (an older run) is not resumed.
  const fs::path partial = bench.root() / "trop-long" / "client.zip.partiel";
  // Ten bytes past the archive's size, with no sidecar beside it.
  write_file(partial, std::string(size + 10, 'x'));
  bench.server().set_scenario({{"regles", nlohmann::ordered_json::array()}});
  net::HttpClient client = net::make_service_client();
  std::atomic<bool> pause{false};
  std::int64_t throttle = -1;
  const auto before = archive_requests("1.0.0");
  auto result = maj::download_archive(
      client, maj::DownloadJob{bench.update_address() + "/client-1.0.0.zip", partial,
                               maj::expected_digest(plan.manifest.sha256), std::nullopt, size},
      pause, throttle, {}, fast_waits);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, UpdateErrorKind::damaged_file);
  // Refused as damaged without asking the server for anything.
  EXPECT_EQ(archive_requests("1.0.0"), before);
}

// ---- Links put in the game folder by another local user --------------------
// Symbolic links here; junctions on Windows (none under Wine 8, which has no
// reparse points: those cases are then reported as not checked).

TEST_F(Installation, WhatALinkInTheGameFolderPointsToSurvivesAnInstall) {
  struct Case {
    const char* name;
    // Makes the case's link in the game folder; returns false when this system cannot make it, and
    // the case is then only listed as not checked.
    std::function<bool(const fs::path& game, const vmr_tests::Sentinel& sentinel, const maj::UpdatePlan& plan)> plant;
    // When false, the install must succeed and leave the link's target alone.
    bool refused;  // the installation fails with the link text
  } cases[] = {
      {"tmp est un lien",
       [](const fs::path& game, const vmr_tests::Sentinel& sentinel, const maj::UpdatePlan&) {
         fs::create_directories(game);
         return vmr_tests::make_folder_link(sentinel.folder(), game / "tmp");
       },
       true},
      {"versions est un lien",
       [](const fs::path& game, const vmr_tests::Sentinel& sentinel, const maj::UpdatePlan&) {
         fs::create_directories(game);
         return vmr_tests::make_folder_link(sentinel.folder(), game / "versions");
       },
       true},
      {"le partiel est un lien, sa fiche concorde",
       [](const fs::path& game, const vmr_tests::Sentinel& sentinel, const maj::UpdatePlan& plan) {
         write_file(game / "tmp" / "client-1.0.0.zip.partiel.json",
                    maj::partial_info_text({"1.0.0", maj::expected_digest(plan.manifest.sha256)}));
         return vmr_tests::make_file_link(sentinel.file(), game / "tmp" / "client-1.0.0.zip.partiel");
       },
       true},
      {"la fiche du partiel est un lien",
       [](const fs::path& game, const vmr_tests::Sentinel& sentinel, const maj::UpdatePlan&) {
         fs::create_directories(game / "tmp");
         return vmr_tests::make_file_link(sentinel.file(), game / "tmp" / "client-1.0.0.zip.partiel.json");
       },
       true},
      {"une entrée de tmp est un lien",
       [](const fs::path& game, const vmr_tests::Sentinel& sentinel, const maj::UpdatePlan&) {
         fs::create_directories(game / "tmp");
         return vmr_tests::make_folder_link(sentinel.folder(), game / "tmp" / "vieux");
       },
       false},
      {"un dossier de tmp contient un lien",
       [](const fs::path& game, const vmr_tests::Sentinel& sentinel, const maj::UpdatePlan&) {
         fs::create_directories(game / "tmp" / "vieux");
         return vmr_tests::make_folder_link(sentinel.folder(), game / "tmp" / "vieux" / "dedans");
       },
       false},
      {"une ancienne version est un lien",
       [](const fs::path& game, const vmr_tests::Sentinel& sentinel, const maj::UpdatePlan&) {
         fs::create_directories(game / "versions");
         return vmr_tests::make_folder_link(sentinel.folder(), game / "versions" / "0.9.0");
       },
       false},
  };
  auto plan = publish_and_check("1.0.0");
  std::string not_made;
  std::size_t made = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    vmr_tests::clear_log();
    (void)plateforme::remove_tree_no_follow(bench.game_folder());
    // A sentinel per case, outside the game folder, whose content must be untouched after the run.
    const vmr_tests::Sentinel sentinel(bench.root() / "ailleurs" / c.name);
    if (!c.plant(bench.game_folder(), sentinel, plan)) {
      not_made += std::string(c.name) + " ; ";
      continue;
    }
    ++made;

    auto events = run_task(bench, plan);
    // Refused or not, nothing the link points to may be changed.
    EXPECT_TRUE(sentinel.intact()) << sentinel.listing();
    if (c.refused) {
      auto* failure = failure_of(events);
      if (failure == nullptr) {
        ADD_FAILURE() << "installation acceptée";
        continue;
      }
      EXPECT_EQ(failure->title, "Échec de la mise à jour");
      EXPECT_EQ(failure->explanation,
                "Le dossier du jeu contient un lien vers un autre emplacement (lien symbolique ou jonction) là où le "
                "launcher écrit : par sécurité, il ne passe pas par ce lien. Supprimez-le du dossier du jeu, puis "
                "cliquez sur Réessayer.");
      EXPECT_TRUE(logged("lien ou jonction vers un autre emplacement, refusé")) << log_text();
      EXPECT_FALSE(maj::installed_version(bench.game_folder()));
    } else {
      // A case whose link is not refused must end in a new installed version.
      if (!std::holds_alternative<maj::VersionNumber>(std::get<maj::InstallFinished>(events.back()).outcome)) {
        ADD_FAILURE() << log_text();
        continue;
      }
      EXPECT_TRUE(bench.same_as_source("1.0.0"));
      EXPECT_TRUE(fs::is_empty(bench.game_folder() / "tmp"));
      // Only the new version is left in `versions`: a linked old version is gone while its target
      // stays intact.
      EXPECT_EQ(std::distance(fs::directory_iterator(bench.game_folder() / "versions"), fs::directory_iterator()), 1);
    }
  }
  // Skipped only when no link at all could be made here; otherwise the cases that could not run
  // are printed.
  if (made == 0) GTEST_SKIP() << "aucun lien ne peut être fait ici : " << not_made;
  if (!not_made.empty()) std::printf("liens impossibles à faire ici, cas non vérifiés : %s\n", not_made.c_str());
}
