// A player whose user folder is "Hélène Dupré", "Жанна" or "张伟", with the
// game under "Jeux Éditions": every file lands at its path, spelled right, and
// the log shows the paths in UTF-8. On Windows a path taken from a narrow
// string byte by byte (the ANSI code page) would make a second, misspelt
// folder: each case lists what was created and finds only the right names.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "commun/dossier_temporaire.hpp"
#include "commun/langue.hpp"
#include "compte/connexion.hpp"
#include "compte/lancement.hpp"
#include "compte/remise.hpp"
#include "config/config.hpp"
#include "integration/maj-installation/banc.hpp"
#include "journal/journal.hpp"
#include "maj/installation.hpp"
#include "plateforme/plateforme.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using plateforme::path_from_utf8;
using plateforme::path_to_utf8;

namespace {

// Every entry below `root`, as UTF-8 relative paths with '/'.
std::vector<std::string> tree(const fs::path& root) {
  std::vector<std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    std::string relative = path_to_utf8(fs::relative(it->path(), root));
    std::replace(relative.begin(), relative.end(), '\\', '/');
    out.push_back(relative);
  }
  std::sort(out.begin(), out.end());
  return out;
}

bool wait_for(const std::function<bool()>& done) {
  for (int i = 0; i < 3000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return done();
}

class ScopedVariable {
 public:
  ScopedVariable(std::string name, std::optional<std::string> value)
      : name_(std::move(name)), saved_(plateforme::environment_variable(name_)) {
    plateforme::set_environment_variable(name_, value);
  }
  ~ScopedVariable() { plateforme::set_environment_variable(name_, saved_); }

 private:
  std::string name_;
  std::optional<std::string> saved_;
};

}  // namespace

// The program's log: one file for the whole run (the journal takes its path
// once), itself under a folder named with accents.
const fs::path& process_log() {
  static vmr_tests::TempFolder folder;
  static const fs::path path = [] {
    fs::path p = folder.path() / path_from_utf8("Journal Élodie") / "launcher.log";
    journal::set_log_path(p);
    return p;
  }();
  return path;
}

class UserFolders : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    VMR_REQUIRE_BENCH(bench);
    commun::set_language(commun::Langue::fr);
    log_start = vmr_tests::read_file(process_log()).size();
  }
  std::string new_log() { return vmr_tests::read_file(process_log()).substr(log_start); }
  std::size_t log_start = 0;
  vmr_tests::Bench bench;
  vmr_tests::TempFolder temp;
  vmr_tests::TempFolder runtime_folder;
};

TEST_P(UserFolders, EveryFileLandsAtItsPathSpelledRight) {
  const std::string user = GetParam();
  const fs::path profile = temp.path() / path_from_utf8(user);
  const fs::path local = profile / "AppData" / "Local";
  fs::create_directories(local);
  ScopedVariable local_app_data("LOCALAPPDATA", path_to_utf8(local));
  ScopedVariable no_override("VMR_DOSSIER_DONNEES", std::nullopt);
  // The game lock of this test alone (Linux: a lock file in the runtime folder).
  ScopedVariable runtime("XDG_RUNTIME_DIR", path_to_utf8(runtime_folder.path()));

  // The data folder, from the per-user folder.
  const fs::path data = config::resolve_data_folder({"velmora-launcher"});
  EXPECT_EQ(path_to_utf8(data), path_to_utf8(local / "Velmora"));

  // launcher.json names the game folder, read back the same.
  const fs::path game = profile / path_from_utf8("Jeux Éditions") / "Velmora";
  const std::string game_text = path_to_utf8(game);
  ASSERT_NE(game_text.find(user), std::string::npos);
  ASSERT_TRUE(config::save_launcher_config({game_text, "fr"}, data));
  EXPECT_EQ(config::load_launcher_config(data).dossierJeu, game_text);
  // The launcher's log in the data folder, written as every log line is.
  journal::append_line(data / "launcher.log", commun::fill("dossier d'installation : {}", game_text), 0);
  EXPECT_NE(vmr_tests::read_file(data / "launcher.log").find("dossier d'installation : " + game_text + "\n"),
            std::string::npos);
  journal::log_line(commun::fill("dossier d'installation : {}", game_text));

  // The installation: the version, its record; the partial download on the
  // way, cut once and resumed from its file.
  ASSERT_TRUE(bench.publish("1.0.0", 200000, 3));
  auto plan = bench.check();
  ASSERT_TRUE(plan);
  bench.server().set_scenario(
      {{"regles", {{{"chemin", "/maj/client-1.0.0.zip"}, {"fois", 1u}, {"couperApresOctets", 50000u}}}}});
  auto [sender, receiver] = commun::make_channel<maj::UpdateEvent>();
  std::atomic<bool> pause{false};
  auto installed = maj::install_version(game, bench.update_address(), *plan, pause, sender, {},
                                        maj::DownloadTiming{{10ms, 20ms, 30ms}, 1ms});
  ASSERT_TRUE(installed) << installed.error().detail;
  const std::string log = new_log();
  EXPECT_NE(log.find("reprise du téléchargement à 50000 octets"), std::string::npos) << log;
  EXPECT_NE(log.find("dossier d'installation : " + game_text + "\n"), std::string::npos) << log;

  // The handoff, then the stand-in game started in the version folder: it
  // finds the handoff in the data folder, opens it and proves the session.
  const fs::path version = game / "versions" / "1.0.0";
  fs::copy_file(VMR_JEU_DEMO, version / "Velmora.exe", fs::copy_options::overwrite_existing);
  auto signed_in = compte::sign_in(bench.server().base(), "demo", std::string(services_locaux::demo_password));
  ASSERT_TRUE(std::holds_alternative<compte::Session>(signed_in));
  auto name = compte::write_handoff_file(data, std::get<compte::Session>(signed_in).jeton);
  ASSERT_TRUE(name) << name.error();
  ASSERT_TRUE(fs::exists(data / "remise" / *name));
  ScopedVariable quit("VMR_JEU_DEMO_QUITTER", "1");
  ScopedVariable data_for_game("VMR_DOSSIER_DONNEES", path_to_utf8(data));
  const std::string address = "ws://127.0.0.1:" + std::to_string(bench.server().port()) + "/ws";
  auto started = plateforme::start_process(version / "Velmora.exe", {"-remise", *name, "-serveur", address, "-langue", "fr"},
                                           version);
  ASSERT_TRUE(started) << started.error();
  const fs::path game_log = version / "jeu-demo.log";
  ASSERT_TRUE(wait_for([&] { return vmr_tests::read_file(game_log).find("vérification") != std::string::npos; }))
      << vmr_tests::read_file(game_log);
  const std::string game_lines = vmr_tests::read_file(game_log);
  EXPECT_NE(game_lines.find("vérification réussie"), std::string::npos) << game_lines;
  EXPECT_NE(game_lines.find("dossier de travail : " + path_to_utf8(version) + "\n"), std::string::npos) << game_lines;
  EXPECT_NE(game_lines.find("remise : " + path_to_utf8(data / "remise" / *name) + "\n"), std::string::npos)
      << game_lines;
  EXPECT_TRUE(wait_for([&] { return !fs::exists(data / "remise" / *name); }));

  // Nothing else was made, under no other spelling.
  const std::vector<std::string> top = tree(temp.path());
  EXPECT_EQ(std::count_if(top.begin(), top.end(), [](const std::string& e) { return e.find('/') == std::string::npos; }),
            1)
      << testing::PrintToString(top);
  for (const char* expected :
       {"AppData/Local/Velmora/launcher.json", "AppData/Local/Velmora/launcher.log", "AppData/Local/Velmora/remise",
        "Jeux Éditions/Velmora/versions/1.0.0/.vmr-complet", "Jeux Éditions/Velmora/actuelle.json"}) {
    const std::string full = user + "/" + expected;
    EXPECT_NE(std::find(top.begin(), top.end(), full), top.end()) << full << "\n" << testing::PrintToString(top);
  }
}

INSTANTIATE_TEST_SUITE_P(Names, UserFolders, ::testing::Values("Hélène Dupré", "Жанна", "张伟"),
                         [](const auto& info) { return std::string("nom_") + std::to_string(info.index); });
