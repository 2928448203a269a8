/*
 * Unit tests for launch_game and the handoff file that passes the session token to the game
 * process. The Launch fixture gives each test a temporary folder tree, points XDG_CONFIG_HOME and
 * XDG_RUNTIME_DIR into it, and installs a shell script as the game program. fake_edges fixes the
 * clock and replaces the process start with a recorder that appends to calls and returns a chosen
 * answer. Tests then inspect the recorded arguments, the files in the remise folder and the shared
 * log. The last tests cover the per-user protection of the handoff blob and its JSON record.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "aides.hpp"
#include "commun/dossier_temporaire.hpp"
#include "commun/langue.hpp"
#include "compte/lancement.hpp"
#include "plateforme/plateforme.hpp"

namespace fs = std::filesystem;
using compte::LaunchOutcome;
using vmr_tests::ScopedEnv;
using vmr_tests::TempFolder;

namespace {

constexpr std::int64_t now_2029 = 1861920000;  // 2029-01-01
const compte::Session demo{"demo", "jeton-tres-secret-42", "2030-01-01T00:00:00Z"};

// Masks the mode to the permission bits, including setuid, setgid and sticky, dropping the
// file-type bits.
unsigned mode_of(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 07777;
}

// One recorded start request: program path, argument list, working folder and added environment
// pairs.
struct StartCall {
  fs::path program;
  std::vector<std::string> arguments;
  fs::path folder;
  std::vector<std::pair<std::string, std::string>> environment;
};

class Launch : public ::testing::Test {
 protected:
  void SetUp() override {
    commun::set_language(commun::Langue::fr);
    // The runtime folder is created up front because the running-game lock file is opened there.
    fs::create_directories(tmp / "run");
  }
  void TearDown() override { commun::set_language(commun::Langue::fr); }

  // Writes the script as the program of the given version under game/versions/<version> and
  // applies mode; 0644 leaves it without the execute right.
  fs::path install(const char* version, const char* script = "#!/bin/sh\nexit 0\n", unsigned mode = 0755) {
    fs::path program = game / "versions" / version / "Velmora.exe";
    vmr_tests::write_file(program, script);
    ::chmod(program.c_str(), mode);
    return program;
  }

  compte::LaunchRequest request(maj::VersionNumber v) {
    compte::LaunchRequest r;
    r.installed_version = v;
    r.session = demo;
    r.game_folder = game;
    r.data_folder = data;
    // The spaces and newline around the address let tests check that it is trimmed before it
    // reaches the arguments.
    r.game_address = "  ws://127.0.0.1:9000/ws \n";
    return r;
  }

  // The lambda captures this and copies answer, so every start call records into calls and returns
  // the same answer; the default empty expected means success.
  compte::LaunchEdges fake_edges(std::expected<void, std::string> answer = {}) {
    compte::LaunchEdges edges;
    edges.now = [] { return now_2029; };
    edges.start = [this, answer](const fs::path& p, const std::vector<std::string>& a, const fs::path& f,
                                 const std::vector<std::pair<std::string, std::string>>& e) {
      calls.push_back({p, a, f, e});
      return answer;
    };
    return edges;
  }

  std::vector<fs::path> handoff_files() {
    std::vector<fs::path> out;
    std::error_code ignored;
    // Yields an empty list when the remise folder does not exist, because the error code is
    // swallowed.
    for (auto& e : fs::directory_iterator(data / "remise", ignored)) out.push_back(e.path());
    return out;
  }

  TempFolder tmp;
  fs::path data = tmp / "donnees";
  fs::path game = tmp / "jeu";
  // Both variables are restored when the fixture ends. Declaration order matters: tmp must be
  // constructed before these initialisers read it.
  ScopedEnv config_home{"XDG_CONFIG_HOME", (tmp / "config").c_str()};
  ScopedEnv runtime{"XDG_RUNTIME_DIR", (tmp / "run").c_str()};
  std::vector<StartCall> calls;
};

}  // namespace

// From version 0.4.0, the token travels only inside a handoff file whose name follows the -remise
// argument.
TEST_F(Launch, GameFromZeroFourGetsAHandoffFileAndNeverTheToken) {
  fs::path program = install("0.4.0");
  LaunchOutcome out = compte::launch_game(request({0, 4, 0}), fake_edges());

  EXPECT_TRUE(out.minimise);
  EXPECT_EQ(out.notice_change, LaunchOutcome::Notice::clear);
  ASSERT_EQ(calls.size(), 1u);
  const StartCall& call = calls[0];
  EXPECT_EQ(call.program, program);
  EXPECT_EQ(call.folder, game / "versions" / "0.4.0");
  ASSERT_EQ(call.arguments.size(), 6u);
  EXPECT_EQ(call.arguments[0], "-remise");
  const std::string& name = call.arguments[1];
  // 39 bytes is 32 name characters plus the 7-byte ".remise" suffix.
  EXPECT_EQ(name.size(), 39u);
  EXPECT_TRUE(compte::is_handoff_file_name(name)) << name;
  EXPECT_EQ((std::vector<std::string>(call.arguments.begin() + 2, call.arguments.end())),
            (std::vector<std::string>{"-serveur", "ws://127.0.0.1:9000/ws", "-langue", "fr"}));
  for (const auto& a : call.arguments) EXPECT_EQ(a.find(demo.jeton), std::string::npos);
  // The only added environment entry points the game at the data folder.
  EXPECT_EQ(call.environment,
            (std::vector<std::pair<std::string, std::string>>{{"VMR_DOSSIER_DONNEES", data.string()}}));

  // The file holds the token, protected, for this user only, for one minute.
  const fs::path file = data / "remise" / name;
  // The folder must be owner-only and the file owner read/write only. The raw bytes must not
  // contain the token, which can be recovered only through open_handoff_file.
  EXPECT_EQ(mode_of(data / "remise"), 0700u);
  EXPECT_EQ(mode_of(file), 0600u);
  EXPECT_EQ(vmr_tests::read_file(file).find(demo.jeton), std::string::npos);
  auto record = compte::open_handoff_file(file);
  ASSERT_TRUE(record) << record.error();
  EXPECT_EQ(record->version, 1u);
  EXPECT_EQ(record->jeton, demo.jeton);
  // The record expires 60 seconds after the fake now.
  EXPECT_EQ(record->expiration, now_2029 + 60);

  std::string log = vmr_tests::log_text();
  EXPECT_NE(log.find("lancement de " + program.string()), std::string::npos);
  EXPECT_EQ(log.find(demo.jeton), std::string::npos);
}

// Before 0.4.0, the token is passed as -jeton on the command line, no handoff file is written, and
// a warning names the version; switching to English changes the -langue argument to en.
TEST_F(Launch, OlderGameGetsTheTokenOnTheCommandLine) {
  install("0.3.9");
  commun::set_language(commun::Langue::en);
  LaunchOutcome out = compte::launch_game(request({0, 3, 9}), fake_edges());
  EXPECT_TRUE(out.minimise);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].arguments, (std::vector<std::string>{"-jeton", demo.jeton, "-serveur", "ws://127.0.0.1:9000/ws",
                                                          "-langue", "en"}));
  EXPECT_TRUE(handoff_files().empty());
  EXPECT_NE(vmr_tests::log_text().find(
                "avertissement : jeu 0.3.9 plus ancien que 0.4.0, jeton passé en ligne de commande (-jeton)"),
            std::string::npos);
}

// Each row changes one field of a valid request, and none may start the program or write a handoff
// file. A missing version or session, or maintenance, keeps the notice as is. The expired row sets
// the expiry exactly to now_2029 and asks for sign-out with a notice. A version whose program is
// absent replaces the notice and logs the missing path.
TEST_F(Launch, RefusalsStartNothing) {
  install("1.0.0");
  struct Case {
    const char* name;
    std::function<void(compte::LaunchRequest&)> change;
    LaunchOutcome::Notice notice_change;
    std::string notice;
    std::optional<std::string> sign_out_notice;
  } cases[] = {
      {"no version", [](auto& r) { r.installed_version.reset(); }, LaunchOutcome::Notice::keep, "", std::nullopt},
      {"no session", [](auto& r) { r.session.reset(); }, LaunchOutcome::Notice::keep, "", std::nullopt},
      {"maintenance", [](auto& r) { r.maintenance_in_progress = true; }, LaunchOutcome::Notice::keep, "",
       std::nullopt},
      {"session expired", [](auto& r) { r.session->expiration = "2029-01-01T00:00:00Z"; },
       LaunchOutcome::Notice::keep, "", "Session expirée : reconnectez-vous."},
      {"program missing", [](auto& r) { r.installed_version = maj::VersionNumber{1, 0, 1}; },
       LaunchOutcome::Notice::replace, "Jeu introuvable : fermez puis rouvrez le launcher pour le réinstaller.",
       std::nullopt},
  };
  for (const auto& c : cases) {
    auto r = request({1, 0, 0});
    c.change(r);
    LaunchOutcome out = compte::launch_game(r, fake_edges());
    EXPECT_EQ(out.notice_change, c.notice_change) << c.name;
    EXPECT_EQ(out.notice, c.notice) << c.name;
    EXPECT_EQ(out.sign_out_notice, c.sign_out_notice) << c.name;
    EXPECT_FALSE(out.minimise) << c.name;
  }
  // Checked after the loop because calls and the remise folder are shared by all rows.
  EXPECT_TRUE(calls.empty());
  EXPECT_TRUE(handoff_files().empty());
  EXPECT_NE(vmr_tests::log_text().find("lancement : " + (game / "versions" / "1.0.1" / "Velmora.exe").string() +
                                            " introuvable"),
            std::string::npos);
}

// An exclusive flock held on the lock file in the runtime folder is what makes game_is_running
// true; closing the descriptor releases it and the check turns false.
TEST_F(Launch, RunningGameIsDetectedThroughItsLock) {
  install("1.0.0");
  int fd = ::open((tmp / "run" / "VelmoraClient.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  EXPECT_TRUE(compte::game_is_running());
  commun::set_language(commun::Langue::en);
  LaunchOutcome out = compte::launch_game(request({1, 0, 0}), fake_edges());
  EXPECT_EQ(out.notice_change, LaunchOutcome::Notice::replace);
  EXPECT_EQ(out.notice, "The game is already open.");
  EXPECT_TRUE(calls.empty());

  ::close(fd);
  EXPECT_FALSE(compte::game_is_running());
}

TEST_F(Launch, FailedStartRemovesTheHandoffFile) {
  fs::path program = install("1.0.0");
  // A failed start must remove the handoff file already written and log the start's error text.
  LaunchOutcome out = compte::launch_game(request({1, 0, 0}), fake_edges(std::unexpected(std::string("refusé"))));
  EXPECT_EQ(out.notice, "Le jeu n'a pas pu démarrer, peut-être à cause de votre antivirus. Réessayez dans un instant.");
  EXPECT_FALSE(out.minimise);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_TRUE(handoff_files().empty());
  EXPECT_NE(vmr_tests::log_text().find("lancement de " + program.string() + " impossible : refusé"),
            std::string::npos);
}

// The real process start: a blocked program (no execute right) and one that runs.
TEST_F(Launch, RealStartOfABlockedAndOfARunnableProgram) {
  // Without the execute right, the real start fails and must leave no handoff file; a symlink to
  // /bin/true then starts and exits at once.
  install("1.0.0", "#!/bin/sh\nexit 0\n", 0644);
  // Only now is set; start is left unset so that launch_game goes through the real process start.
  compte::LaunchEdges real;
  real.now = [] { return now_2029; };
  LaunchOutcome blocked = compte::launch_game(request({1, 0, 0}), real);
  EXPECT_EQ(blocked.notice_change, LaunchOutcome::Notice::replace);
  EXPECT_EQ(blocked.notice,
            "Le jeu n'a pas pu démarrer, peut-être à cause de votre antivirus. Réessayez dans un instant.");
  EXPECT_TRUE(handoff_files().empty());

  fs::path program = game / "versions" / "1.0.0" / "Velmora.exe";
  fs::remove(program);
  fs::create_symlink("/bin/true", program);
  LaunchOutcome started = compte::launch_game(request({1, 0, 0}), real);
  EXPECT_TRUE(started.minimise);
  EXPECT_EQ(started.notice_change, LaunchOutcome::Notice::clear);
}

// Each row breaks one step before the start: a file in place of the data folder blocks the remise
// folder, and a file in place of the config folder leaves no room for the protection key. Both
// give the same notice and no start call, with a log line naming the failing step.
TEST_F(Launch, HandoffFailuresAreReportedWithTheirCause) {
  install("1.0.0");
  struct Case {
    const char* name;
    std::function<void()> spoil;
    const char* log;
  } cases[] = {
      {"data folder is a file", [&] { vmr_tests::write_file(data, "x"); }, "lancement : dossier de remise : "},
      {"no place for the key",
       [&] {
         // Undoes the previous row's spoil, so only the key location is broken.
         fs::remove_all(data);
         vmr_tests::write_file(tmp / "config", "x");
       },
       "lancement : chiffrement de la remise : "},
  };
  for (const auto& c : cases) {
    c.spoil();
    LaunchOutcome out = compte::launch_game(request({1, 0, 0}), fake_edges());
    EXPECT_EQ(out.notice, "Le jeu n'a pas pu démarrer : impossible de lui transmettre la session. Réessayez.")
        << c.name;
    EXPECT_TRUE(calls.empty()) << c.name;
    EXPECT_NE(vmr_tests::log_text().find(c.log), std::string::npos) << c.name;
  }
}

// remove_stale_handoff_files is expected to keep readable files that have not expired (expiry
// equal to now still counts) and folders. It removes expired files, names in upper case or with
// another suffix, foreign files, unprotected content, an unknown version or missing expiry, and
// blobs sealed with another key or entropy. Its return value is the number removed.
TEST_F(Launch, StaleHandoffFilesAreRemovedAtStartUp) {
  const std::int64_t now = now_2029;
  EXPECT_EQ(compte::remove_stale_handoff_files(data, now), 0u);  // no folder yet

  // Writes a real handoff file as if at time when, so its expiry is when + 60.
  auto written_at = [&](std::int64_t when) {
    auto name = compte::write_handoff_file(data, demo.jeton, [when] { return when; });
    EXPECT_TRUE(name) << name.error();
    return data / "remise" / *name;
  };
  // Seals an arbitrary record with the handoff entropy, to plant records the writer itself would
  // never produce.
  auto protected_file = [&](const std::string& name, const std::string& record) {
    auto blob = plateforme::protect_for_user(std::span(reinterpret_cast<const unsigned char*>(record.data()),
                                                       record.size()),
                                             compte::handoff_entropy_bytes());
    EXPECT_TRUE(blob);
    vmr_tests::write_file(data / "remise" / name, std::string(blob->begin(), blob->end()));
    return data / "remise" / name;
  };
  const std::string hex32 = "0123456789abcdef0123456789abcdef";

  std::vector<fs::path> kept = {
      written_at(now),       // fresh
      written_at(now - 30),  // half a minute old
      written_at(now - 60),  // expires this very second
  };
  // A well-formed name that is a folder rather than a file.
  fs::create_directories(data / "remise" / ("ffffffffffffffffffffffffffffffff.remise"));
  kept.push_back(data / "remise" / "ffffffffffffffffffffffffffffffff.remise");  // a folder is left alone

  // Written 61 seconds ago, so its expiry lies one second in the past.
  std::vector<fs::path> removed = {written_at(now - 61)};
  fs::path upper = data / "remise" / "0123456789ABCDEF0123456789ABCDEF.remise";
  // The content stays valid, but the upper-case name is not accepted.
  fs::rename(written_at(now), upper);
  removed.push_back(upper);
  vmr_tests::write_file(data / "remise" / "notes.txt", "bonjour");
  removed.push_back(data / "remise" / "notes.txt");
  vmr_tests::write_file(data / "remise" / ("1" + hex32.substr(1) + ".remise"), "pas chiffré du tout");
  removed.push_back(data / "remise" / ("1" + hex32.substr(1) + ".remise"));
  removed.push_back(protected_file("2" + hex32.substr(1) + ".remise",
                                   R"({"version":2,"jeton":"j","expiration":9999999999})"));
  removed.push_back(protected_file("3" + hex32.substr(1) + ".remise", R"({"version":1,"jeton":"j"})"));
  // Valid content, but the suffix ".remisex" does not match.
  removed.push_back(protected_file("4" + hex32.substr(1) + ".remisex", R"({"version":1,"jeton":"j","expiration":9999999999})"));
  {
    // Sealed with another user's key.
    ScopedEnv other{"XDG_CONFIG_HOME", (tmp / "autre-utilisateur").c_str()};
    // XDG_CONFIG_HOME is redirected only inside this block, so this blob is sealed with a
    // different key.
    removed.push_back(protected_file("5" + hex32.substr(1) + ".remise",
                                     R"({"version":1,"jeton":"j","expiration":9999999999})"));
  }
  {
    // Sealed with another entropy.
    std::string record = R"({"version":1,"jeton":"j","expiration":9999999999})";
    std::string entropy = "une-autre-entropie!";
    auto blob = plateforme::protect_for_user(
        std::span(reinterpret_cast<const unsigned char*>(record.data()), record.size()),
        std::span(reinterpret_cast<const unsigned char*>(entropy.data()), entropy.size()));
    ASSERT_TRUE(blob);
    fs::path p = data / "remise" / ("6" + hex32.substr(1) + ".remise");
    vmr_tests::write_file(p, std::string(blob->begin(), blob->end()));
    removed.push_back(p);
  }

  // The count must equal the planted removable entries exactly, with nothing extra removed.
  EXPECT_EQ(compte::remove_stale_handoff_files(data, now), removed.size());
  for (const auto& p : kept) EXPECT_TRUE(fs::exists(p)) << p;
  for (const auto& p : removed) EXPECT_FALSE(fs::exists(p)) << p;
}

// protect_for_user is expected to keep a key file under the config folder with owner-only rights
// and to hide the plaintext. The blob must not open with a different or empty entropy, a flipped
// bit, a truncated or empty blob, or another user's key.
TEST(Protection, RoundTripNeedsTheSameEntropyAndAnIntactBlob) {
  TempFolder tmp;
  ScopedEnv config_home{"XDG_CONFIG_HOME", (tmp / "config").c_str()};
  const std::string secret = "{\"version\":1,\"jeton\":\"abc\"}";
  const std::string entropy = std::string(compte::handoff_entropy);
  auto bytes = [](const std::string& s) { return std::span(reinterpret_cast<const unsigned char*>(s.data()), s.size()); };

  auto blob = plateforme::protect_for_user(bytes(secret), bytes(entropy));
  ASSERT_TRUE(blob) << blob.error();
  EXPECT_EQ(std::string(blob->begin(), blob->end()).find("abc"), std::string::npos);
  EXPECT_EQ(mode_of(tmp / "config" / "velmora-protection"), 0700u);
  EXPECT_EQ(mode_of(tmp / "config" / "velmora-protection" / "cle"), 0600u);

  auto opened = plateforme::unprotect_for_user(*blob, bytes(entropy));
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_EQ(std::string(opened->begin(), opened->end()), secret);

  EXPECT_FALSE(plateforme::unprotect_for_user(*blob, bytes("velmora-remise-v1.1")));
  EXPECT_FALSE(plateforme::unprotect_for_user(*blob, {}));
  // Flips the low bit of the first, sixth, middle and last byte, each on a fresh copy.
  for (std::size_t i : {std::size_t{0}, std::size_t{5}, blob->size() / 2, blob->size() - 1}) {
    plateforme::Bytes damaged = *blob;
    damaged[i] ^= 0x01;
    EXPECT_FALSE(plateforme::unprotect_for_user(damaged, bytes(entropy))) << i;
  }
  EXPECT_FALSE(plateforme::unprotect_for_user(std::span(blob->data(), blob->size() - 1), bytes(entropy)));
  EXPECT_FALSE(plateforme::unprotect_for_user({}, bytes(entropy)));

  // Another user's key does not open it.
  ScopedEnv other{"XDG_CONFIG_HOME", (tmp / "autre").c_str()};
  EXPECT_FALSE(plateforme::unprotect_for_user(*blob, bytes(entropy)));
}

// Expiration must be an integer that fits a signed 64-bit value (2^63 is one too many; negatives
// pass) and version a non-negative integer. Jeton must be a string. Duplicate keys, trailing
// content and a missing field are rejected.
TEST(HandoffRecord, ReadingTable) {
  struct Case {
    const char* text;
    bool readable;
  } cases[] = {
      {R"({"version":1,"jeton":"j","expiration":1861920060})", true},
      {R"({"version":1,"jeton":"j","expiration":-5})", true},
      {R"({"version":1,"jeton":"j","expiration":1.5})", false},
      {R"({"version":-1,"jeton":"j","expiration":5})", false},
      {R"({"version":1,"jeton":"j","expiration":9223372036854775808})", false},
      {R"({"version":1,"jeton":5,"expiration":5})", false},
      {R"({"version":1,"version":1,"jeton":"j","expiration":5})", false},
      {R"({"version":1,"jeton":"j","expiration":5} 1)", false},
      {R"({"version":1,"jeton":"j"})", false},
  };
  for (const auto& c : cases) EXPECT_EQ(compte::read_handoff_record(c.text).has_value(), c.readable) << c.text;
  compte::HandoffRecord record{1, "a\"b", 42};
  // Writing escapes the quote inside the token and keeps the keys in the order version, jeton,
  // expiration.
  EXPECT_EQ(compte::handoff_record_text(record), R"({"version":1,"jeton":"a\"b","expiration":42})");
}
