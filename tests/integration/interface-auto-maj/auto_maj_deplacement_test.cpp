/*
 * Integration tests for three launcher actions: moving the game installation, the launcher
 * updating itself, and the start-up cleanup after such an update. The `Fixture` publishes a game
 * release, and optionally a newer launcher, on local services. `RunningGame` holds the game's lock
 * from a spawned process, so `plateforme::game_is_running()` reports the game as running. Each
 * test drives a `Launcher` through `carry_out` intents and `TestContext::run_until` loops. It
 * swaps the `pick_folder`, `end_process` and `executable_path` hooks for lambdas that record calls
 * or force an outcome.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <condition_variable>
#include <mutex>

#include "commun/contexte_taches.hpp"
#include "commun/dossier_temporaire.hpp"
#include "commun/launcher_services.hpp"
#include "interface/bandeau_launcher.hpp"
#include "interface/launcher.hpp"
#include "maj/auto_maj.hpp"
#include "plateforme/plateforme.hpp"
#include "publier.hpp"
#include "services_locaux.hpp"

// Passed to posix_spawnp so the spawned flock gets the test process's environment, PATH included.
extern char** environ;

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using interface::Launcher;
using vmr_tests::read_file;
using vmr_tests::ScopedEnv;
using vmr_tests::TestContext;
using vmr_tests::TempFolder;
using vmr_tests::write_file;

namespace {

// Local services with a release of the game, and optionally a newer launcher.
struct Fixture : vmr_tests::LauncherWithServices {
  // The optional bytes go on to publish_game; the self-update tests below pass either a text that
  // is not a program or a script that exits 0.
  explicit Fixture(std::optional<std::string> launcher_bytes = std::nullopt) {
    // The game is a tiny shell script; the second argument is 100000 copies of one character.
    publish_game("#!/bin/sh\necho jeu\n", std::string(100000, 'd'), launcher_bytes);
    start_services();
  }
};

// Only the Idle alternative counts, so Checking, Phase, Progress and Failed all read as busy.
bool idle(const interface::AppState& state) { return std::holds_alternative<interface::status::Idle>(state.update_status); }

// Waits for the start-up check, installs, then waits for the update channel to close; an ASSERT
// here only returns from this helper, not from the calling test.
void install(TestContext& context, Launcher& launcher) {
  auto& state = launcher.state();
  ASSERT_TRUE(context.run_until(launcher, [&] { return idle(state); }));
  launcher.carry_out(interface::intent::InstallOrUpdate{}, context);
  ASSERT_TRUE(context.run_until(launcher, [&] { return !state.update_events.running(); }));
  ASSERT_TRUE(state.installed_version);
}

// Holds the game's lock from another process, as the running game does.
class RunningGame {
 public:
  explicit RunningGame(const fs::path& runtime) {
    // The tests pass f.root / "run" as the runtime folder, which is where the launcher is expected
    // to look for this lock.
    const std::string lock = (runtime / "VelmoraClient.lock").string();
    // -o: only flock itself holds the lock, so that it is free once flock is reaped.
    std::vector<std::string> texts{"flock", "-o", lock, "sleep", "60"};
    // argv points into the strings of texts, so texts must stay alive until posix_spawnp has
    // returned; the trailing nullptr ends the list as exec requires.
    std::vector<char*> argv;
    for (auto& t : texts) argv.push_back(t.data());
    argv.push_back(nullptr);
    // A group of its own, so that the lock holder and its child end together.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    // Group 0 makes the child the leader of a new group whose id is its own pid, which is what
    // kill(-pid_) below relies on.
    posix_spawnattr_setpgroup(&attributes, 0);
    // posix_spawnp searches PATH for flock; on failure pid_ is reset to -1 so started() reports
    // false and the destructor does nothing.
    if (posix_spawnp(&pid_, "flock", nullptr, &attributes, argv.data(), environ) != 0) pid_ = -1;
    posix_spawnattr_destroy(&attributes);
  }
  ~RunningGame() {
    if (pid_ > 0) {
      ::kill(-pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  bool started() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
};

}  // namespace

// The order matters: a refusal while the game runs, a cancelled picker, a target inside the game
// folder, a real move, and finally adopting a copy of the moved installation.
TEST(MoveAction, RefusesAdoptsOrMovesAndTheGameStartsFromTheNewFolder) {
  Fixture f;
  TestContext context;
  Launcher launcher(context, f.arguments());
  auto& state = launcher.state();
  install(context, launcher);
  const fs::path old_folder = state.game_folder;
  std::optional<fs::path> answer;
  std::vector<fs::path> opened_at;
  launcher.pick_folder = [&](const fs::path& start) {
    opened_at.push_back(start);
    return answer;
  };
  const auto move = [&] { launcher.carry_out(interface::intent::MoveInstallation{}, context); };

  {
    RunningGame game(f.root / "run");
    ASSERT_TRUE(game.started());
    // Polls for up to 500 × 10 ms = 5 s until the spawned flock holds the lock; no assertion here,
    // the refusal below is the check.
    for (int i = 0; i < 500 && !plateforme::game_is_running(); ++i) std::this_thread::sleep_for(10ms);
    // Set beforehand to show that the refusal clears an older information notice.
    state.notices.information = "ancienne information";
    answer = f.root / "ailleurs";
    move();
    EXPECT_EQ(state.notices.error, "Fermez le jeu avant de changer de dossier.");
    EXPECT_FALSE(state.notices.information);
    EXPECT_TRUE(opened_at.empty()) << "the picker does not open while the game runs";
  }
  // The game has closed.
  for (int i = 0; i < 500 && plateforme::game_is_running(); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_FALSE(plateforme::game_is_running());

  // An empty answer from the picker stands for the player cancelling it.
  answer.reset();  // cancelled
  move();
  // The picker opened once, at the current game folder, even though the first attempt never
  // reached it.
  EXPECT_EQ(opened_at, std::vector<fs::path>{old_folder});
  EXPECT_FALSE(state.notices.error);
  // f.root/donnees/client is the default game folder, so this target lies inside it and must be
  // refused without starting a task.
  answer = f.root / "donnees" / "client" / "sous-dossier";
  move();
  EXPECT_EQ(state.notices.error, "Choisissez un dossier en dehors du dossier actuel du jeu.");
  EXPECT_TRUE(idle(state));

  // A move: its phase, then the game in its new folder, remembered.
  const fs::path target = f.root / "Autre Disque" / "Velmora";
  answer = target;
  move();
  // The move starts during carry_out itself: the Phase status is already set when it returns.
  ASSERT_TRUE(std::holds_alternative<interface::status::Phase>(state.update_status));
  EXPECT_EQ(std::get<interface::status::Phase>(state.update_status).text, "Déplacement du jeu");
  EXPECT_TRUE(interface::update_task_running(state));
  ASSERT_TRUE(context.run_until(launcher, [&] { return !state.update_events.running(); }));
  EXPECT_TRUE(idle(state));
  EXPECT_EQ(state.game_folder, target);
  EXPECT_EQ(state.notices.information, "Le jeu a été déplacé.");
  EXPECT_FALSE(fs::exists(old_folder));
  // launcher.json is written asynchronously, so reading it before this wait could still find the
  // old folder.
  state.config_writer->wait_until_written();
  EXPECT_NE(read_file(f.root / "donnees/launcher.json").find("Autre Disque/Velmora"), std::string::npos);
  ASSERT_TRUE(state.installed_version);
  const fs::path game = target / "versions" / "1.0.0" / "Velmora.exe";
  // The path is quoted because it holds a space; exit status 0 shows that the moved script still
  // runs.
  EXPECT_EQ(std::system(("'" + game.string() + "' >/dev/null").c_str()), 0);
  // Source and target are both under f.root, so the log line shows the move was done by renaming.
  EXPECT_TRUE(f.logged("installation déplacée (renommage) : ")) << f.log();

  // Picking a folder that holds an installation adopts it.
  fs::copy(target, f.root / "copie", fs::copy_options::recursive);
  // The copy holds a complete installation, so choosing it should adopt it instead of moving the
  // current one.
  answer = f.root / "copie";
  move();
  EXPECT_EQ(state.game_folder, f.root / "copie");
  EXPECT_EQ(state.notices.information, "Installation existante reprise dans ce dossier.");
  // Adoption is synchronous: no update task is left running.
  EXPECT_FALSE(state.update_events.running());
  EXPECT_TRUE(fs::exists(target / "actuelle.json")) << "nothing is moved when adopting";
}

TEST(SelfUpdateWiring, AFailureBecomesTheBannerTextAndNothingElseStarts) {
  // The published launcher is plain text, so the new program cannot start and the update has to
  // fail after the download.
  Fixture f("ce n'est pas un programme\n");
  TestContext context;
  Launcher launcher(context, f.arguments());
  auto& state = launcher.state();
  int ended = 0;
  // Replaced so that a self-update cannot end the test process; ended counts any attempt.
  launcher.end_process = [&](int) { ++ended; };
  int picked = 0;
  launcher.pick_folder = [&](const fs::path&) {
    ++picked;
    return std::optional<fs::path>();
  };
  ASSERT_TRUE(context.run_until(launcher, [&] { return idle(state); }));
  ASSERT_TRUE(state.launcher_update);
  // The start-up check found launcher 0.8.0, newer than the running 0.7.0.
  EXPECT_EQ(state.launcher_update->version, "0.8.0");

  // The executable's path unknown: nothing starts, the banner says so.
  launcher.executable_path = [] {
    return std::expected<fs::path, std::error_code>(
        std::unexpected(std::make_error_code(std::errc::no_such_file_or_directory)));
  };
  launcher.carry_out(interface::intent::UpdateLauncher{}, context);
  EXPECT_FALSE(state.self_update);
  EXPECT_EQ(state.notices.launcher_banner, "Le launcher n'a pas pu se mettre à jour.");
  EXPECT_TRUE(f.logged("chemin du launcher inconnu : No such file or directory")) << f.log();

  // A slow download keeps the task running while the other starts are tried.
  f.services->set_scenario(
      nlohmann::ordered_json::parse(R"({"regles":[{"chemin":"/maj/launcher-","delaiMs":1500}]})"));
  // The 1500 ms delay on /maj/launcher- paths, set just above, applies to the download that starts
  // from here.
  const fs::path executable = f.root / "app" / "velmora-launcher";
  write_file(executable, "#!/bin/sh\n# ancien\n");
  launcher.executable_path = [&] { return std::expected<fs::path, std::error_code>(executable); };
  launcher.carry_out(interface::intent::UpdateLauncher{}, context);
  ASSERT_TRUE(state.self_update);
  EXPECT_FALSE(state.notices.launcher_banner) << "cleared when the task starts";
  EXPECT_TRUE(interface::update_task_running(state));
  // While self_update runs, installing, moving and a second UpdateLauncher are all ignored.
  launcher.carry_out(interface::intent::InstallOrUpdate{}, context);
  launcher.carry_out(interface::intent::MoveInstallation{}, context);
  EXPECT_FALSE(state.update_events) << "no installation or move while the launcher updates itself";
  // The move intent did not even open the picker.
  EXPECT_EQ(picked, 0);
  launcher.carry_out(interface::intent::UpdateLauncher{}, context);

  ASSERT_TRUE(context.run_until(launcher, [&] { return !state.self_update.running(); }));
  EXPECT_EQ(ended, 0);
  // The new program would not start: a file problem, not the connection.
  EXPECT_EQ(state.notices.launcher_banner,
            "Le launcher n'a pas pu se mettre à jour : un fichier est bloqué, peut-être par votre antivirus. "
            "L'ancienne version reste en place ; réessayez dans un instant.");
  // After the failure the old executable is left byte for byte as it was.
  EXPECT_EQ(read_file(executable), "#!/bin/sh\n# ancien\n");
  // A single request shows the second UpdateLauncher started no second download.
  EXPECT_EQ(f.services->request_count("/maj/launcher-0.8.0"), 1u) << "one task only";
}

TEST(SelfUpdateWiring, SuccessEndsTheProcessWithCodeZero) {
  Fixture f("#!/bin/sh\nexit 0\n");
  TestContext context;
  Launcher launcher(context, f.arguments());
  auto& state = launcher.state();
  std::vector<int> codes;
  launcher.end_process = [&](int code) { codes.push_back(code); };
  // Waits for both conditions, since the update offer and the Idle status are set by the same
  // check.
  ASSERT_TRUE(context.run_until(launcher, [&] { return state.launcher_update.has_value() && idle(state); }));
  const fs::path executable = f.root / "app" / "velmora-launcher";
  write_file(executable, "#!/bin/sh\n# ancien\n");
  launcher.executable_path = [&] { return std::expected<fs::path, std::error_code>(executable); };
  launcher.carry_out(interface::intent::UpdateLauncher{}, context);
  ASSERT_TRUE(context.run_until(launcher, [&] { return !state.self_update.running(); }));
  // A successful update asks to end the process exactly once, with code 0.
  EXPECT_EQ(codes, std::vector<int>{0});
  // The executable now holds the published launcher bytes.
  EXPECT_EQ(read_file(executable), "#!/bin/sh\nexit 0\n");
  EXPECT_TRUE(f.logged("launcher 0.8.0 installé, relancement")) << f.log();
}

TEST(StartUpCleanUp, RemovesTheSideFilesOfTheRunningExecutable) {
  Fixture f;
  // Uses the real test binary's path, because the cleanup looks next to the running executable.
  auto executable = plateforme::executable_path();
  ASSERT_TRUE(executable);
  const fs::path old = maj::sibling_exe_path(*executable, "old");
  const fs::path fresh = maj::sibling_exe_path(*executable, "nouveau");
  write_file(old, "ancien");
  write_file(fresh, "nouveau");
  TestContext context;
  auto arguments = f.arguments();
  // This flag marks a start that follows a launcher self-update, which triggers the cleanup.
  arguments.push_back("--apres-maj");
  Launcher launcher(context, arguments);
  // Both side files are removed during the Launcher constructor, before any run_until.
  EXPECT_FALSE(fs::exists(old));
  EXPECT_FALSE(fs::exists(fresh));
  const std::string log = f.log();
  const auto relaunched = log.find("relancé après la mise à jour du launcher");
  const auto removed_old = log.find(old.string() + " supprimé");
  const auto removed_fresh = log.find(fresh.string() + " supprimé");
  ASSERT_NE(relaunched, std::string::npos) << log;
  ASSERT_NE(removed_old, std::string::npos) << log;
  ASSERT_NE(removed_fresh, std::string::npos) << log;
  // Log order: the relaunch note, then the "old" file, then the "nouveau" file, all before the
  // language line.
  EXPECT_LT(relaunched, removed_old);
  EXPECT_LT(removed_old, removed_fresh);
  EXPECT_LT(removed_fresh, log.find("langue : fr"));
  // The banner reports the version now running.
  EXPECT_EQ(launcher.state().notices.launcher_banner, "Launcher mis à jour : 0.7.0");
}
