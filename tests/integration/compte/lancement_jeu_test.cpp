#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "compte/connexion.hpp"
#include "compte/lancement.hpp"
#include "plateforme/plateforme.hpp"
#include "services.hpp"

namespace fs = std::filesystem;
using vmr_tests::ScopedEnv;
using vmr_tests::TempFolder;

namespace {

// What started children write to their standard output while this object
// holds it. `collect` reads until every writer is gone, with a bound.
class ChildOutput {
 public:
  // If pipe2 fails, saved_ stays -1 and standard output is not redirected.
  ChildOutput() {
    if (::pipe2(fds_, O_CLOEXEC) != 0) return;
    // Flushes first so that output already buffered goes to the real standard output and not into
    // the pipe.
    std::fflush(stdout);
    saved_ = ::dup(STDOUT_FILENO);
    ::dup2(fds_[1], STDOUT_FILENO);  // the copy on fd 1 is inherited, the pipe's own ends are not
  }
  // Gives the standard output back; from now on only the children write.
  void release() {
    if (saved_ < 0) return;
    std::fflush(stdout);
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
    ::close(fds_[1]);
    // Marks the output as given back, so a second release, such as the one in the destructor, does
    // nothing.
    saved_ = -1;
  }
  std::string collect(std::chrono::seconds bound = std::chrono::seconds(60)) {
    release();
    std::string out;
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
      // Recomputed on each pass, so the bound of 60 seconds by default covers the whole collection
      // and not each single read.
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd p{fds_[0], POLLIN, 0};
      // 0 means the time ran out and a negative value means an error; either way collection stops
      // with what was read so far.
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
      char buffer[4096];
      ssize_t n = ::read(fds_[0], buffer, sizeof buffer);
      if (n <= 0) break;  // end: the children have exited
      out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
  }
  ~ChildOutput() {
    release();
    ::close(fds_[0]);
  }

 private:
  int fds_[2] = {-1, -1};
  int saved_ = -1;
};

}  // namespace

// Members are initialised in the order they are declared, so tmp must stay above the ScopedEnv
// members that build their paths from it.
class GameLaunch : public vmr_tests::WithServices {
 protected:
  void SetUp() override {
    WithServices::SetUp();
    fs::create_directories(tmp / "run");
    auto r = compte::sign_in(server->base(), "demo", std::string(services_locaux::demo_password));
    ASSERT_TRUE(std::holds_alternative<compte::Session>(r));
    session = std::get<compte::Session>(r);
  }

  fs::path install(const char* version) {
    fs::path folder = tmp / "jeu" / "versions" / version;
    fs::create_directories(folder);
    // copy_file without options fails if the target exists; each test starts from a fresh tmp, so
    // each version is installed once per test.
    fs::copy_file(VMR_JEU_DEMO, folder / "Velmora.exe");
    return folder;
  }

  compte::LaunchRequest request(maj::VersionNumber v) {
    compte::LaunchRequest r;
    r.installed_version = v;
    r.session = session;
    r.game_folder = tmp / "jeu";
    r.data_folder = tmp / "donnees";
    r.game_address = "ws://127.0.0.1:" + std::to_string(server->port()) + "/ws";
    return r;
  }

  // No handoff file left (or no handoff folder at all).
  bool handoff_folder_empty() {
    std::error_code error;
    bool empty = fs::is_empty(tmp / "donnees" / "remise", error);
    // is_empty reports an error when the folder is missing; in that case the answer is true only
    // if the folder really does not exist.
    return error ? !fs::exists(tmp / "donnees" / "remise") : empty;
  }

  TempFolder tmp;
  ScopedEnv config_home{"XDG_CONFIG_HOME", (tmp / "config").c_str()};
  ScopedEnv runtime{"XDG_RUNTIME_DIR", (tmp / "run").c_str()};
  ScopedEnv data_env{"VMR_DOSSIER_DONNEES", nullptr};  // the launcher hands its own to the game
  ScopedEnv quit{"VMR_JEU_DEMO_QUITTER", "1"};
  compte::Session session;
};

TEST_F(GameLaunch, StandInGameConsumesItsHandoffFileAndProvesTheSession) {
  fs::path folder = install("1.0.0");
  compte::LaunchOutcome out;
  std::string output;
  {
    // The scope ends before the checks, so the destructor gives standard output back before any
    // failure is printed.
    ChildOutput child;
    out = compte::launch_game(request({1, 0, 0}));
    output = child.collect();
  }
  EXPECT_TRUE(out.minimise);
  EXPECT_EQ(out.notice_change, compte::LaunchOutcome::Notice::clear);
  EXPECT_NE(output.find("remise lue et supprimée"), std::string::npos) << output;
  EXPECT_NE(output.find("jeton accepté par le service (HTTP 200)"), std::string::npos) << output;
  EXPECT_NE(output.find("vérification réussie"), std::string::npos) << output;
  EXPECT_TRUE(handoff_folder_empty());
  // Exactly one inventory request: the game proved the session once.
  EXPECT_EQ(server->request_count("/api/compte/inventaire"), 1u);

  // Neither the launcher's log nor the game's holds the token or the password.
  const std::string password(services_locaux::demo_password);
  for (const std::string& log : {new_log(), vmr_tests::read_file(folder / "jeu-demo.log")}) {
    // Both logs must have content, so that the absence of the secrets is not trivially true of an
    // empty file.
    EXPECT_FALSE(log.empty());
    EXPECT_EQ(log.find(session.jeton), std::string::npos) << log;
    EXPECT_EQ(log.find(password), std::string::npos) << log;
  }
  EXPECT_NE(new_log().find("lancement de "), std::string::npos);
}

TEST_F(GameLaunch, OlderStandInGameTakesTheTokenFromItsCommandLine) {
  install("0.3.9");
  std::string output;
  {
    ChildOutput child;
    EXPECT_TRUE(compte::launch_game(request({0, 3, 9})).minimise);
    output = child.collect();
  }
  EXPECT_NE(output.find("jeton reçu en ligne de commande"), std::string::npos) << output;
  EXPECT_NE(output.find("vérification réussie"), std::string::npos) << output;
  EXPECT_TRUE(handoff_folder_empty());
}

TEST_F(GameLaunch, StandInGameRefusesAStaleOrForeignHandoff) {
  fs::path folder = install("1.0.0");
  const fs::path data = tmp / "donnees";
  // The clock passed in runs 120 seconds behind, so the file is already expired when the game
  // reads it.
  auto stale = compte::write_handoff_file(data, session.jeton, [] { return compte::unix_now() - 120; });
  ASSERT_TRUE(stale);
  struct Case {
    std::string remise;
    const char* expected;
  } cases[] = {
      {*stale, "remise refusée : expirée"},
      {"../../config/velmora-protection/cle", "remise refusée : nom de fichier invalide"},
      {"0123456789abcdef0123456789abcdef.remise", "remise illisible"},
  };
  for (const auto& c : cases) {
    std::string output;
    {
      ChildOutput child;
      // The game is started directly here rather than through launch_game, so it is given the data
      // folder itself.
      ScopedEnv data_for_game{"VMR_DOSSIER_DONNEES", data.c_str()};
      auto started = plateforme::start_process(folder / "Velmora.exe",
                                               {"-remise", c.remise, "-serveur", request({1, 0, 0}).game_address},
                                               folder);
      ASSERT_TRUE(started) << started.error();
      output = child.collect();
    }
    EXPECT_NE(output.find(c.expected), std::string::npos) << c.remise << "\n" << output;
    EXPECT_NE(output.find("vérification échouée"), std::string::npos) << output;
  }
  // The expired file was removed even though it was refused; the other two cases never had a file.
  EXPECT_TRUE(handoff_folder_empty());  // the stale file was consumed all the same
  // No case reached the service.
  EXPECT_EQ(server->request_count("/api/compte/inventaire"), 0u);
}
