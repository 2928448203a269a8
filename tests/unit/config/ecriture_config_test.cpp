// The one writer of launcher.json: a change of one field never writes back an
// older value of the other, whatever the order, and a waiting task learns
// that its change is on the disk.
#include <gtest/gtest.h>

#include <thread>

#include "commun/dossier_temporaire.hpp"
#include "config/config.hpp"
#include "config/ecriture_config.hpp"

using config::ConfigField;
using config::ConfigWriter;
using config::LauncherConfig;

TEST(ConfigWriter, ALanguageChosenDuringAMoveKeepsTheMovesFolder) {
  for (const bool language_first : {true, false}) {
    SCOPED_TRACE(language_first ? "language first" : "move first");
    vmr_tests::TempFolder dir;
    ConfigWriter writer;
    const LauncherConfig before{"/ancien", "fr"};
    writer.submit(dir.path(), before, ConfigField::game_folder);
    // The window still holds the old folder when the player picks English.
    auto window = [&] { writer.submit(dir.path(), LauncherConfig{"/ancien", "en"}, ConfigField::language); };
    auto move = [&] {
      auto saved = writer.submit_and_wait(dir.path(), LauncherConfig{"/nouveau", "fr"}, ConfigField::game_folder);
      EXPECT_TRUE(saved) << saved.error();
      EXPECT_EQ(config::load_launcher_config(dir.path()).dossierJeu, "/nouveau");
    };
    if (language_first) {
      window();
      std::thread(move).join();
    } else {
      std::thread(move).join();
      window();
    }
    writer.wait_until_written();
    EXPECT_EQ(config::load_launcher_config(dir.path()), (LauncherConfig{"/nouveau", "en"}));
  }
}

TEST(ConfigWriter, AFailedWriteIsReportedToTheTaskThatWaits) {
  vmr_tests::TempFolder dir;
  const std::filesystem::path data = dir.path() / "donnees";
  // A file where the data folder should be: nothing can be written there.
  vmr_tests::write_file(data, "x");
  ConfigWriter writer;
  auto saved = writer.submit_and_wait(data, LauncherConfig{"/jeu", "fr"}, ConfigField::game_folder);
  EXPECT_FALSE(saved);
}
