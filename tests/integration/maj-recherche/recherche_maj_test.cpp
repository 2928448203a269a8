/*
 * Integration tests for the update check. Each test writes a version.json, or publishes a real
 * release, into a temporary folder served by the local services server. It then runs
 * check_for_updates against the maj address and inspects the events, repaint count and log text
 * the check produced. The fixture's run drains the event channel, counts repaint callbacks and
 * cuts out the log written during the call. It asserts the shared contract before the test looks
 * at the plan or the failure texts. Server scenarios inject statuses, cut bodies or blocked
 * replies per path, so one served folder covers success, HEAD sizing and failure paths.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <system_error>
#include <thread>
#include <vector>

#include "commun/dossier_temporaire.hpp"
#include "commun/journal_capture.hpp"
#include "journal/journal.hpp"
#include "maj/recherche_maj.hpp"
#include "publier.hpp"
#include "services_locaux.hpp"
#include "signature/signature.hpp"

namespace fs = std::filesystem;
using namespace maj;
using vmr_tests::read_file;
using vmr_tests::TempFolder;
using vmr_tests::write_file;

namespace {


// A 64-character hexadecimal string that every hand-written manifest uses as a well-formed sha256.
// The Failures cases build malformed digests from it by appending a space, or by dropping its
// first character and appending 'g'.
const std::string digest(64, 'a');

// Wraps a JSON array of rule objects under the key regles, the shape set_scenario takes. parse
// throws on malformed text, so each rules literal must be valid JSON. The tests pass "[]" to go
// back to plain serving.
nlohmann::ordered_json scenario(const char* rules) {
  return {{"regles", nlohmann::ordered_json::parse(rules)}};
}

// Restores the language saved at construction when the test ends. A test that switches language
// with set_language therefore does not leak it into later tests that compare French or English
// texts.
struct LanguageGuard {
  commun::Langue saved = commun::current_language();
  ~LanguageGuard() { commun::set_language(saved); }
};

// One update folder served by the local services, and a check run against it.
class UpdateCheck : public ::testing::Test {
 protected:
  // Creates maj first so version.json can be written before any request. It serves the temporary
  // folder and points address_ at the server's /maj prefix. If the server cannot start,
  // ASSERT_TRUE ends SetUp and server_ stays null.
  void SetUp() override {
    vmr_tests::test_log_path();
    fs::create_directories(folder_ / "maj");
    auto started = services_locaux::Server::start({folder_.path(), 0, std::nullopt});
    ASSERT_TRUE(started) << started.error();
    server_ = std::move(*started);
    address_ = server_->base() + "/maj";
  }

  // Replaces maj/version.json, the document the check requests at address_ + /version.json.
  void manifest(const std::string& text) { write_file(folder_ / "maj/version.json", text); }

  // Everything one check produced. finished, plan and failure assume the last event is
  // CheckFinished and that its result holds the side asked for. Tests therefore assert on result
  // before calling plan or failure.
  struct Outcome {
    std::vector<UpdateEvent> events;
    int repaints = 0;
    std::string log;
    const CheckFinished& finished() const { return std::get<CheckFinished>(events.back()); }
    const UpdatePlan& plan() const { return *finished().result; }
    const FailureTexts& failure() const { return finished().result.error(); }
  };

  // The log size is taken before the call so that log_since returns only lines written by this
  // check. The repaint callback only counts its calls, using an atomic so increments from any
  // thread are counted.
  Outcome run(std::string address) {
    const std::size_t log_before = vmr_tests::log_size();
    auto [sender, receiver] = commun::make_channel<UpdateEvent>();
    std::atomic<int> repaints = 0;
    check_for_updates(std::move(address), sender, commun::RepaintHandle([&](std::chrono::milliseconds) { ++repaints; }));
    Outcome out;
    for (auto& e : receiver.take_all()) out.events.push_back(std::move(e));
    out.repaints = repaints;
    out.log = vmr_tests::log_since(log_before);
    // Always exactly one CheckFinished, last, and one repaint per message.
    EXPECT_FALSE(out.events.empty());
    if (!out.events.empty()) {
      EXPECT_TRUE(std::holds_alternative<CheckFinished>(out.events.back()));
    }
    EXPECT_EQ(out.repaints, static_cast<int>(out.events.size()));
    return out;
  }
  Outcome run() { return run(address_); }

  TempFolder folder_;
  std::unique_ptr<services_locaux::Server> server_;
  std::string address_;
};

}  // namespace

namespace maj {
// Lets GoogleTest print a FailureTexts in failed assertions as title | explanation | detail. It is
// declared inside namespace maj so argument-dependent lookup finds it.
void PrintTo(const FailureTexts& f, std::ostream* out) { *out << f.title << " | " << f.explanation << " | " << f.detail; }
}  // namespace maj

// Publishes a signed one-file game release with the development key, and is skipped when the build
// has no such key. It then checks that the plan reproduces the published manifest and that the
// size came from tailleZip without any HEAD request. It also checks that the signature verifies
// against the built-in public key.
TEST_F(UpdateCheck, PublishedReleaseGivesItsPlan) {
  write_file(folder_ / "jeu/Velmora.exe", "jeu");
  auto key = std::string(VMR_CLE_PRIVEE_DEV);
  if (key.empty()) GTEST_SKIP() << "construction avec la clé de publication : pas de clé de développement pour signer";
  ASSERT_TRUE(signature::public_key_text()) << "clé publique du launcher absente de la construction";
  auto rapport = publier::publish({key, folder_ / "jeu", "1.2.3", folder_ / "maj", {}, {}, {}});
  ASSERT_TRUE(rapport) << rapport.error();

  // The address is given with a trailing slash, and version.json must still be found.
  Outcome out = run(address_ + "/");
  ASSERT_EQ(out.events.size(), 1u);
  ASSERT_TRUE(out.finished().result) << out.failure().detail;
  const UpdatePlan& plan = out.plan();
  EXPECT_EQ(plan.manifest, rapport->manifest);
  EXPECT_EQ(plan.version, (VersionNumber{1, 2, 3}));
  EXPECT_TRUE(plan.zip_size_known);
  EXPECT_EQ(plan.zip_size, *rapport->manifest.tailleZip);
  EXPECT_EQ(server_->request_count("/maj/client-1.2.3.zip"), 0u);  // tailleZip given: no HEAD
  // What the installation will check: the signature with the built-in key.
  EXPECT_TRUE(signature::verify_signature(client_signed_text(plan.manifest.version, plan.manifest.sha256),
                                          plan.manifest.signature, signature::public_key_text()));
}

// Without tailleZip, the archive size comes from a single HEAD request: serving 4321 bytes gives
// zip_size 4321 and writes no log line. The url /client.zip is resolved under the maj address, as
// the request count on /maj/client.zip shows.
TEST_F(UpdateCheck, ArchiveSizeFromHead) {
  write_file(folder_ / "maj/client.zip", std::string(4321, 'z'));
  manifest(R"({"version": "1.2.3", "url": "/client.zip", "sha256": ")" + digest + R"("})");
  Outcome out = run();
  ASSERT_TRUE(out.finished().result) << out.failure().detail;
  EXPECT_TRUE(out.plan().zip_size_known);
  EXPECT_EQ(out.plan().zip_size, 4321u);
  EXPECT_EQ(server_->request_count("/maj/client.zip"), 1u);
  EXPECT_FALSE(out.plan().manifest.signature);  // a complete plan, refused later by the installation
  EXPECT_EQ(out.log, "");
}

TEST_F(UpdateCheck, UnknownArchiveSize) {
  // A HEAD that fails is logged; the size is unknown but the check succeeds.
  write_file(folder_ / "maj/client.zip", "z");
  manifest(R"({"version": "1.2.3", "url": "client.zip", "sha256": ")" + digest + R"("})");
  // The rule answers 500 only to HEAD on the archive, so the failure is confined to the size probe
  // and version.json is still served.
  server_->set_scenario(scenario(R"([{"chemin": "/maj/client.zip", "methode": "HEAD", "statut": 500}])"));
  Outcome out = run();
  ASSERT_TRUE(out.finished().result) << out.failure().detail;
  EXPECT_FALSE(out.plan().zip_size_known);
  EXPECT_NE(out.log.find("taille du zip inconnue ("), std::string::npos) << out.log;
  EXPECT_NE(out.log.find("500"), std::string::npos) << out.log;

  // Missing file: the same, 404.
  server_->set_scenario(scenario("[]"));
  manifest(R"({"version": "1.2.3", "url": "absent.zip", "sha256": ")" + digest + R"("})");
  out = run();
  ASSERT_TRUE(out.finished().result);
  EXPECT_FALSE(out.plan().zip_size_known);
  EXPECT_NE(out.log.find("taille du zip inconnue ("), std::string::npos) << out.log;

  // An absolute address that check_address refuses: not requested, nothing logged.
  manifest(R"({"version": "1.2.3", "url": " http://ailleurs.example/c.zip", "sha256": ")" + digest + R"("})");
  out = run();
  ASSERT_TRUE(out.finished().result);
  EXPECT_FALSE(out.plan().zip_size_known);
  EXPECT_EQ(out.log, "");

  // An absolute address on an allowed host is measured there.
  write_file(folder_ / "maj/autre/c.zip", std::string(77, 'c'));
  // An explicit null tailleZip counts as absent, so the server's own absolute address is probed
  // with HEAD and reports 77 bytes.
  manifest(R"({"version": "1.2.3", "url": ")" + server_->base() + R"(/maj/autre/c.zip", "sha256": ")" + digest +
           R"(", "tailleZip": null})");
  out = run();
  ASSERT_TRUE(out.finished().result);
  EXPECT_TRUE(out.plan().zip_size_known);
  EXPECT_EQ(out.plan().zip_size, 77u);
}

// Only the 0.7.1 launcher entry produces a LauncherUpdateAvailable event, sent before
// CheckFinished, and launcher_update_required is true for that plan. The 0.7.0 entry produces no
// event but still appears in the plan's manifest.
TEST_F(UpdateCheck, LauncherEntry) {
  auto with_launcher = [&](const char* version) {
    manifest(R"({"version": "1.2.3", "url": "c.zip", "sha256": ")" + digest + R"(", "tailleZip": 5,
                 "launcher": {"version": ")" + version + R"(", "url": "l", "versionMinimale": "0.8.0"}})");
    return run();
  };
  Outcome newer = with_launcher("0.7.1");
  ASSERT_EQ(newer.events.size(), 2u);
  ASSERT_TRUE(std::holds_alternative<LauncherUpdateAvailable>(newer.events[0]));
  EXPECT_EQ(std::get<LauncherUpdateAvailable>(newer.events[0]).launcher.version, "0.7.1");
  ASSERT_TRUE(newer.finished().result);
  EXPECT_TRUE(launcher_update_required(newer.plan()));

  Outcome same = with_launcher("0.7.0");
  ASSERT_EQ(same.events.size(), 1u);  // not reported, but kept in the plan
  ASSERT_TRUE(same.finished().result);
  ASSERT_TRUE(same.plan().manifest.launcher);
  EXPECT_EQ(same.plan().manifest.launcher->version, "0.7.0");
}

// A malformed versionMinimale does not fail the check. It is logged with its text and dropped, so
// not even version 0.0.1 is required to update.
TEST_F(UpdateCheck, InvalidMinimumIsLoggedAndIgnored) {
  manifest(R"({"version": "1.2.3", "url": "c.zip", "sha256": ")" + digest + R"(", "tailleZip": 5,
               "versionMinimale": "1.x"})");
  Outcome out = run();
  ASSERT_TRUE(out.finished().result);
  EXPECT_NE(out.log.find("version.json : versionMinimale « 1.x » invalide, ignorée"), std::string::npos) << out.log;
  EXPECT_FALSE(update_required(VersionNumber{0, 0, 1}, out.plan()));
}

// Each malformed or unreachable manifest ends in exactly one failed CheckFinished. Its title and
// explanation are the generic French texts, its detail names the cause, and a line starting with
// recherche de mises à jour is logged. The cases cover HTTP statuses, invalid JSON, a repeated
// key, wrong field types, a two-part version and malformed digests.
TEST_F(UpdateCheck, Failures) {
  LanguageGuard guard;
  commun::set_language(commun::Langue::fr);
  const std::string unexpected_text =
      "Le serveur de mises à jour a répondu de façon inattendue. Réessayez dans quelques minutes ; si cela continue, "
      "prévenez l'organisateur de la partie.";
  const std::string other_title = "Recherche de mises à jour impossible";
  struct Case {
    const char* name;
    std::optional<std::string> document;  // none: no version.json
    const char* rules;
    std::string detail;
  } cases[] = {
      {"no version.json", std::nullopt, "[]", address_ + "/version.json : réponse HTTP 404"},
      {"server error", "{}", R"([{"chemin": "/maj/version.json", "statut": 503}])",
       address_ + "/version.json : réponse HTTP 503"},
      {"not JSON", "<html>", "[]", "version.json illisible : JSON invalide"},
      {"repeated key", R"({"version": "1.2.3", "version": "1.2.4", "url": "u", "sha256": ")" + digest + R"("})",
       "[]", "version.json illisible : clé répétée"},
      {"negative size", R"({"version": "1.2.3", "url": "u", "sha256": ")" + digest + R"(", "taille": -1})",
       "[]", "version.json illisible : champ « taille » : type inattendu"},
      {"size as text", R"({"version": "1.2.3", "url": "u", "sha256": ")" + digest + R"(", "tailleZip": "12"})",
       "[]", "version.json illisible : champ « tailleZip » : type inattendu"},
      {"bad version", R"({"version": "1.2", "url": "u", "sha256": ")" + digest + R"("})",
       "[]", "numéro de version invalide : « 1.2 » (attendu : x.y.z)"},
      {"digest with a space", R"({"version": "1.2.3", "url": "u", "sha256": ")" + digest + R"( "})",
       "[]", "version.json : empreinte sha256 invalide (64 caractères hexadécimaux)"},
      {"digest not hexadecimal", R"({"version": "1.2.3", "url": "u", "sha256": ")" + digest.substr(1) + R"(g"})",
       "[]", "version.json : empreinte sha256 invalide (64 caractères hexadécimaux)"},
  };
  for (const auto& c : cases) {
    // Under Windows the server may hold the last answer's file a moment longer.
    std::error_code held;
    // fs::remove with an error_code reports errors instead of throwing, and a file that does not
    // exist is not an error. The loop retries every 10 ms, at most 500 times (about 5 s), for as
    // long as removal reports an error.
    for (int i = 0; i < 500 && (fs::remove(folder_ / "maj/version.json", held), held); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_FALSE(held) << held.message();
    // Cases without a document leave version.json absent, which yields the 404 case.
    if (c.document) manifest(*c.document);
    server_->set_scenario(scenario(c.rules));
    Outcome out = run();
    ASSERT_EQ(out.events.size(), 1u) << c.name;
    ASSERT_FALSE(out.finished().result) << c.name;
    EXPECT_EQ(out.failure(), (FailureTexts{other_title, unexpected_text, c.detail})) << c.name;
    EXPECT_NE(out.log.find("recherche de mises à jour : "), std::string::npos) << c.name;
  }
  // Upper-case digits are accepted.
  server_->set_scenario(scenario("[]"));
  manifest(R"({"version": "1.2.3", "url": "u", "tailleZip": 1, "sha256": ")" + std::string(64, 'F') + R"("})");
  EXPECT_TRUE(run().finished().result);
}

// An http address to a host other than localhost is refused before any request is made, so
// version.json is never requested. The title and explanation follow the chosen English language,
// while the detail stays in French.
TEST_F(UpdateCheck, RefusedAddressSendsNothing) {
  LanguageGuard guard;
  commun::set_language(commun::Langue::en);
  manifest("{}");
  Outcome out = run("http://services.example/maj");
  ASSERT_FALSE(out.finished().result);
  EXPECT_EQ(out.failure().title, "Cannot check for updates");
  EXPECT_EQ(out.failure().explanation,
            "The update server gave an unexpected answer. Try again in a few minutes; if it keeps happening, let the "
            "game organiser know.");
  EXPECT_EQ(out.failure().detail,
            "Adresse refusée : « http://services.example/maj ». Elle doit commencer par https:// (http:// seulement "
            "vers localhost).");
  EXPECT_EQ(server_->request_count("/maj/version.json"), 0u);

  // localhost over http is accepted.
  manifest(R"({"version": "1.2.3", "url": "c.zip", "tailleZip": 1, "sha256": ")" + digest + R"("})");
  // Plain http to localhost by name passes the address check; the port is taken from the running
  // server.
  out = run("http://localhost:" + std::to_string(server_->port()) + "/maj");
  EXPECT_TRUE(out.finished().result) << out.failure().detail;
}

// Network failures all use the Serveur injoignable title, with a detail prefixed by the
// version.json address. The three cases are a body cut after 10 bytes, a body one byte over 10 MiB
// (10 × 1048576 + 1 = 10485761 bytes), and a closed port.
TEST_F(UpdateCheck, ConnectionFailures) {
  LanguageGuard guard;
  commun::set_language(commun::Langue::fr);
  // A body cut short.
  manifest(R"({"version": "1.2.3", "url": "c.zip", "tailleZip": 1, "sha256": ")" + digest + R"("})");
  server_->set_scenario(scenario(R"([{"chemin": "/maj/version.json", "couperApresOctets": 10}])"));
  Outcome cut = run();
  ASSERT_FALSE(cut.finished().result);
  EXPECT_EQ(cut.failure().title, "Serveur injoignable");
  EXPECT_EQ(cut.failure().explanation, "Vérifiez votre connexion, puis cliquez sur Réessayer.");
  EXPECT_TRUE(cut.failure().detail.starts_with(address_ + "/version.json : ")) << cut.failure().detail;

  // A body over 10 MiB is a read failure too.
  server_->set_scenario(scenario("[]"));
  manifest(std::string(10 * 1048576 + 1, ' '));
  Outcome large = run();
  ASSERT_FALSE(large.finished().result);
  EXPECT_TRUE(large.failure().detail.starts_with(address_ + "/version.json : ")) << large.failure().detail;

  // Nobody listening.
  const std::string gone = address_;
  // Destroying the server frees its port, so the saved address now has nobody listening.
  server_.reset();
  Outcome refused = run(gone);
  ASSERT_FALSE(refused.finished().result);
  EXPECT_EQ(refused.failure().title, "Serveur injoignable");
  EXPECT_TRUE(refused.failure().detail.starts_with(gone + "/version.json : ")) << refused.failure().detail;
  EXPECT_NE(refused.log.find("recherche de mises à jour : "), std::string::npos);
  EXPECT_EQ(refused.log.find("127.0.0.1"), std::string::npos);  // the log never holds the address
}

TEST_F(UpdateCheck, ManifestAsArray) {
  // The manifest may also be a positional array. Here the fifth value, 10, becomes taille and the
  // seventh, 3, becomes the archive size.
  manifest(R"(["1.2.3", "c.zip", ")" + digest + R"(", null, 10, null, 3, null])");
  Outcome out = run();
  ASSERT_TRUE(out.finished().result) << out.failure().detail;
  EXPECT_EQ(out.plan().manifest.taille, 10u);
  EXPECT_EQ(out.plan().zip_size, 3u);
}
