// velmora-maj-console as a separate process: killed or interrupted in the
// middle of a download, then run again; against the local services and
// against a plain static file server (nginx).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "commun/nginx_local.hpp"
#include "commun/processus_posix.hpp"
#include "integration/maj-installation/banc.hpp"
#include "plateforme/plateforme.hpp"

extern char** environ;

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vmr_tests::Bench;
using vmr_tests::read_file;
using vmr_tests::TempFolder;
using vmr_tests::write_file;

namespace {

class Process {
 public:
  // Output goes to `output` (stdout) and `output`.err (stderr).
  Process(const std::vector<std::string>& arguments, const fs::path& output) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, (output.string() + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    std::vector<char*> argv;
    for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // French texts whatever the machine's locale.
    std::vector<std::string> env_text;
    for (char** e = environ; *e != nullptr; ++e) {
      std::string_view entry(*e);
      if (!entry.starts_with("LC_ALL=") && !entry.starts_with("LANG=") && !entry.starts_with("LC_MESSAGES=")) {
        env_text.emplace_back(entry);
      }
    }
    env_text.emplace_back("LC_ALL=fr_FR.UTF-8");
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Process() {
    if (pid_ > 0 && !status_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  bool started() const { return pid_ > 0; }
  void signal(int number) const { ::kill(pid_, number); }

  // The exit code, 128 + signal when killed, none when it outlives `limit`.
  std::optional<int> wait(std::chrono::seconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!status_) {
      int status = 0;
      const pid_t done = ::waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      } else if (std::chrono::steady_clock::now() > until) {
        return std::nullopt;
      } else {
        std::this_thread::sleep_for(10ms);
      }
    }
    return status_;
  }

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

std::vector<std::string> console_arguments(const std::string& address, const fs::path& game, const fs::path& data) {
  return {VMR_CONSOLE, "--serveur-maj", address, "--dossier-jeu", game.string(), "--dossier-donnees", data.string()};
}

// Waits (bounded) until the file holds at least `bytes`.
bool wait_for_size(const fs::path& path, std::uintmax_t bytes) {
  for (int i = 0; i < 3000; ++i) {
    std::error_code error;
    if (fs::file_size(path, error) >= bytes && !error) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

std::optional<std::uintmax_t> resumed_at(const std::string& log) {
  const std::string marker = "reprise du téléchargement à ";
  const auto at = log.find(marker);
  if (at == std::string::npos) return std::nullopt;
  return std::stoull(log.substr(at + marker.size()));
}

// A large text entry, 24 MiB before deflate, that the stream road checks
// and records several times on its way in. `salt` makes another version of it.
std::string large_text(std::uint32_t salt = 0) {
  std::string text;
  for (std::uint32_t i = 0; text.size() < 24 * 1048576; ++i) {
    text += "ligne " + std::to_string((i + salt) * 2654435761u % 1000003) + " du monde de Velmora\n";
  }
  return text;
}

class Console : public ::testing::Test {
 protected:
  void SetUp() override {
    VMR_REQUIRE_BENCH(bench);
  }
  fs::path data() const { return bench.root() / "donnees"; }
  fs::path output(const char* name) const { return bench.root() / name; }
  Bench bench;
};

}  // namespace

TEST_F(Console, KilledInTheMiddleOfADownloadResumesAtTheNextRun) {
  ASSERT_TRUE(bench.publish("1.0.0", 1500000, 7));
  bench.server().set_scenario(
      {{"regles", {{{"chemin", "/maj/client-1.0.0.zip"}, {"fois", 1u}, {"octetsParSeconde", 200000u}}}}});

  Process first(console_arguments(bench.update_address(), bench.game_folder(), data()), output("premier.txt"));
  ASSERT_TRUE(first.started());
  ASSERT_TRUE(wait_for_size(bench.partial("1.0.0"), 300000));
  first.signal(SIGKILL);
  ASSERT_EQ(first.wait(10s), 128 + SIGKILL);
  const auto kept = fs::file_size(bench.partial("1.0.0"));
  EXPECT_TRUE(fs::exists(bench.sidecar("1.0.0")));
  EXPECT_FALSE(maj::installed_version(bench.game_folder()));

  Process second(console_arguments(bench.update_address(), bench.game_folder(), data()), output("second.txt"));
  ASSERT_EQ(second.wait(60s), 0) << read_file(output("second.txt.err"));
  const std::string out = read_file(output("second.txt"));
  EXPECT_NE(out.find("Téléchargement\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Installation\n"), std::string::npos) << out;
  EXPECT_TRUE(out.ends_with("Version installée : 1.0.0\n")) << out;

  const std::string log = read_file(data() / "launcher.log");
  auto resumed = resumed_at(log);
  ASSERT_TRUE(resumed) << log;
  EXPECT_GE(*resumed, kept);
  EXPECT_TRUE(bench.same_as_source("1.0.0"));
  EXPECT_EQ(bench.server().request_count("/maj/client-1.0.0.zip"), 2u);
}

TEST_F(Console, InterruptPausesAndFailuresExitWithThePlayersText) {
  ASSERT_TRUE(bench.publish("1.0.0", 1500000, 8));
  bench.server().set_scenario(
      {{"regles", {{{"chemin", "/maj/client-1.0.0.zip"}, {"octetsParSeconde", 200000u}}}}});
  Process run(console_arguments(bench.update_address(), bench.game_folder(), data()), output("pause.txt"));
  ASSERT_TRUE(wait_for_size(bench.partial("1.0.0"), 100000));
  // What the installer looks for before replacing the programs.
  EXPECT_TRUE(plateforme::console_tool_is_running());
  run.signal(SIGINT);
  ASSERT_EQ(run.wait(30s), 1);
  EXPECT_EQ(read_file(output("pause.txt.err")), "Téléchargement annulé. Il reprendra où il s'est arrêté.\n");
  EXPECT_TRUE(fs::exists(bench.partial("1.0.0")));
  EXPECT_TRUE(fs::exists(bench.sidecar("1.0.0")));

  // Nobody listening on that port.
  Process unreachable(console_arguments("http://127.0.0.1:9/maj", bench.game_folder(), data()), output("echec.txt"));
  ASSERT_EQ(unreachable.wait(60s), 1);
  EXPECT_EQ(read_file(output("echec.txt.err")),
            "Serveur injoignable\nVérifiez votre connexion, puis cliquez sur Réessayer.\n");
}

// The uninstaller's question names a game moved out of the data folder: read
// from launcher.json, answered as UTF-16 with its mark for the installer's script.
TEST_F(Console, PlayerDataNamesTheMovedGameForTheUninstaller) {
  const fs::path game = bench.root() / "Jeux" / "Velmora";
  write_file(game / "actuelle.json", R"({"version":"1.0.0"})");
  write_file(data() / "launcher.json", R"({"dossierJeu":")" + game.string() + R"("})");
  const fs::path answer = output("reponse");
  Process run({VMR_CONSOLE, "--donnees-joueur", "--dossier-donnees", data().string(), "--reponse", answer.string()},
              output("donnees.txt"));
  ASSERT_EQ(run.wait(30s), 0) << read_file(output("donnees.txt.err"));
  const std::string bytes = read_file(answer);
  std::string expected = "\xFF\xFE";
  for (char c : game.string()) expected += std::string{c, '\0'};  // an ASCII path here
  EXPECT_EQ(bytes, expected);
  EXPECT_NE(read_file(output("donnees.txt")).find("Jeu hors du dossier de données : " + game.string()), std::string::npos);
  EXPECT_TRUE(fs::exists(data() / "launcher.json"));

  // Either action alone, never mixed with an installation's options.
  Process mixed({VMR_CONSOLE, "--donnees-joueur", "--serveur-maj", bench.update_address()}, output("melange.txt"));
  EXPECT_EQ(mixed.wait(30s), 2);
}

// ---- Against nginx ----------------------------------------------------------------

TEST_F(Console, PlainStaticServerWithRangeGivesTheSameResult) {
  if (!vmr_tests::LocalNginx::installed()) {
    GTEST_SKIP() << "nginx absent (apt-get install nginx) : le test contre un serveur statique n'est pas lancé";
  }
  ASSERT_TRUE(bench.publish("1.0.0", 1000000, 9));
  vmr_tests::LocalNginx nginx({bench.root(), bench.root() / "srv", "    location /maj/ { limit_rate 250k; }\n", ""});
  if (!nginx.running()) GTEST_SKIP() << "nginx n'a pas démarré : " << nginx.error_log();
  const std::string address = nginx.base() + "/maj";

  Process first(console_arguments(address, bench.game_folder(), data()), output("premier.txt"));
  ASSERT_TRUE(wait_for_size(bench.partial("1.0.0"), 250000));
  first.signal(SIGINT);
  ASSERT_EQ(first.wait(30s), 1) << read_file(output("premier.txt.err"));
  const auto kept = fs::file_size(bench.partial("1.0.0"));

  Process second(console_arguments(address, bench.game_folder(), data()), output("second.txt"));
  ASSERT_EQ(second.wait(60s), 0) << read_file(output("second.txt.err"));
  EXPECT_TRUE(read_file(output("second.txt")).ends_with("Version installée : 1.0.0\n"));
  EXPECT_EQ(resumed_at(read_file(data() / "launcher.log")), kept) << read_file(data() / "launcher.log");
  EXPECT_NE(nginx.access_log().find("\" 206 "), std::string::npos) << nginx.access_log();
  EXPECT_TRUE(bench.same_as_source("1.0.0"));
}

// Killed while it streams a first installation into place, well inside a
// large entry: nothing is installed, and the next run goes on inside that
// entry from the last record (at most 8 MiB behind) to a whole game.
TEST_F(Console, KilledWhileStreamingResumesInsideTheEntry) {
  const std::string text = large_text();
  write_file(bench.source("1.0.0") / "data" / "gros.txt", text);
  ASSERT_TRUE(bench.publish("1.0.0", 1000, 7, true));
  bench.server().set_scenario(
      {{"regles", {{{"chemin", "/maj/client-1.0.0.zip"}, {"fois", 1u}, {"octetsParSeconde", 1000000u}}}}});

  const fs::path staging = bench.game_folder() / "versions" / "1.0.0.partiel";
  Process first(console_arguments(bench.update_address(), bench.game_folder(), data()), output("flux1.txt"));
  ASSERT_TRUE(first.started());
  ASSERT_TRUE(wait_for_size(staging / "data" / "gros.txt.vmr-reprise", 1));
  first.signal(SIGKILL);
  ASSERT_EQ(first.wait(10s), 128 + SIGKILL);
  EXPECT_FALSE(maj::installed_version(bench.game_folder()));
  EXPECT_FALSE(fs::exists(bench.game_folder() / "versions" / "1.0.0"));
  EXPECT_FALSE(fs::exists(bench.partial("1.0.0")));

  Process second(console_arguments(bench.update_address(), bench.game_folder(), data()), output("flux2.txt"));
  ASSERT_EQ(second.wait(60s), 0) << read_file(output("flux2.txt.err"));
  const std::string log = read_file(data() / "launcher.log");
  EXPECT_EQ(log.find("impossible ("), std::string::npos) << log;
  EXPECT_NE(log.find("reprise de « data/gros.txt » à "), std::string::npos) << log;
  EXPECT_TRUE(bench.same_as_source("1.0.0"));
  EXPECT_EQ(read_file(bench.game_folder() / "versions" / "1.0.0" / "data" / "gros.txt"), text);
}

// Killed at every step after which the folder changes, on a first
// installation by the stream road and on an update by files: the game folder
// names the old state (no game, or the old version whole) or the new version
// whole, and the next run ends with the new version whole without fetching
// again what was already in place.
TEST(ConsoleKilled, EveryStepLeavesTheOldStateOrAWholeGame) {
  struct Case {
    bool update;
    std::optional<maj::InstallStep> step;  // none: in the middle of the large entry
  };
  std::vector<Case> cases;
  for (bool update : {false, true}) {
    cases.push_back({update, std::nullopt});
    for (auto step : {maj::InstallStep::filled, maj::InstallStep::flushed, maj::InstallStep::marked,
                      maj::InstallStep::in_place, maj::InstallStep::recorded, maj::InstallStep::switched}) {
      cases.push_back({update, step});
    }
  }
  const std::string old_text = large_text();
  const std::string new_text = large_text(7);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.update ? "mise à jour, " : "première installation, ") +
                 (c.step ? "étape " + std::to_string(static_cast<int>(*c.step)) : std::string("au milieu d'une entrée")));
    Bench bench;
    VMR_REQUIRE_BENCH(bench);
    const fs::path data = bench.root() / "donnees";
    const auto whole = [&](const std::string& version, const std::string& text) {
      return bench.same_as_source(version) &&
             read_file(bench.game_folder() / "versions" / version / "data" / "gros.txt") == text;
    };
    // Only the large entry differs between the two versions.
    write_file(bench.source("1.0.0") / "data" / "gros.txt", old_text);
    ASSERT_TRUE(bench.publish("1.0.0", 1000, 7, true));
    std::optional<std::string> old_version;
    if (c.update) {
      Process first(console_arguments(bench.update_address(), bench.game_folder(), data), bench.root() / "ancienne.txt");
      ASSERT_EQ(first.wait(60s), 0) << read_file(bench.root() / "ancienne.txt.err");
      write_file(bench.source("2.0.0") / "data" / "gros.txt", new_text);
      ASSERT_TRUE(bench.publish("2.0.0", 1000, 7, true));
      old_version = "1.0.0";
    }
    const std::string version = c.update ? "2.0.0" : "1.0.0";
    const std::string text = c.update ? new_text : old_text;
    const std::string archive_path = "/maj/client-" + version + ".zip";

    vmr_tests::TempFolder marks;
    fs::path marker = marks / "etape";
    if (!c.step) {
      bench.server().set_scenario(
          {{"regles", {{{"chemin", archive_path}, {"fois", 1u}, {"octetsParSeconde", 1000000u}}}}});
      marker = bench.game_folder() / "versions" / (version + ".partiel") / "data" / "gros.txt.vmr-reprise";
    }
    const pid_t pid = vmr_tests::spawn_program(
        VMR_ESSAI_INSTALLATION, {bench.game_folder().string(), bench.update_address(),
                                 std::to_string(c.step ? static_cast<int>(*c.step) : -1), marker.string()});
    ASSERT_GT(pid, 0);
    const auto stopped = vmr_tests::kill_at_marker(pid, marker);
    ASSERT_TRUE(stopped.reached);
    ASSERT_TRUE(stopped.killed);

    // Just after the kill, actuelle.json as written names the old state (no
    // game, or the old version whole), or the new version whole once switched.
    const bool switched = c.step == maj::InstallStep::switched;
    const std::optional<std::string> named = maj::read_version_record(bench.game_folder()).version;
    const std::optional<std::string> expected = switched ? std::optional(version) : old_version;
    EXPECT_EQ(named, expected);
    if (expected) {
      EXPECT_TRUE(whole(*expected, switched ? text : old_text));
    }
    if (!c.step || *c.step < maj::InstallStep::in_place) {
      EXPECT_FALSE(fs::exists(bench.game_folder() / "versions" / version));
    }

    const std::size_t fetched_before = bench.server().request_count(archive_path);
    Process second(console_arguments(bench.update_address(), bench.game_folder(), data), bench.root() / "suite.txt");
    ASSERT_EQ(second.wait(60s), 0) << read_file(bench.root() / "suite.txt.err");
    EXPECT_TRUE(read_file(bench.root() / "suite.txt").ends_with("Version installée : " + version + "\n"));
    const auto after = maj::installed_version(bench.game_folder());
    ASSERT_TRUE(after);
    EXPECT_EQ(after->text(), version);
    EXPECT_TRUE(whole(version, text));
    const std::string log = read_file(data / "launcher.log");
    EXPECT_EQ(log.find("impossible ("), std::string::npos) << log;
    if (c.step) {
      // Every entry was already in the staging folder or beyond.
      EXPECT_EQ(bench.server().request_count(archive_path), fetched_before);
    } else {
      EXPECT_NE(log.find("reprise de « data/gros.txt » à "), std::string::npos) << log;
    }
  }
}
