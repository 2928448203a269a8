// The players' build: this program is linked with the build flag of the
// players' launcher (config/construction/ compiled with
// VMR_CONSTRUCTION_JOUEURS=1), so the rule runs as it does there.
#include <gtest/gtest.h>

#include <algorithm>

#include "commun/dossier_temporaire.hpp"
#include "commun/journal_capture.hpp"
#include "config/config.hpp"
#include "journal/journal.hpp"

using namespace config;
using vmr_tests::ScopedEnv;
using vmr_tests::TempFolder;

namespace {
using vmr_tests::log_since;
using vmr_tests::log_size;

void expect_production(const ServerAddresses& out) {
  EXPECT_EQ(out.update, production_update_address);
  EXPECT_EQ(out.game, production_game_address);
  EXPECT_EQ(out.site, production_site_address);
  EXPECT_FALSE(out.site_overridden);
}
}  // namespace

TEST(PlayersBuild, IsSetByTheBuildFlag) { EXPECT_TRUE(players_build); }

TEST(PlayersBuild, ServerAndSiteOverridesAreIgnoredWithOneLine) {
  vmr_tests::test_log_path();
  ScopedEnv a("VMR_SERVEUR_MAJ", nullptr), b("VMR_SERVEUR_JEU", nullptr), c("VMR_SITE", nullptr);
  // Addresses that the development build accepts.
  std::size_t offset = log_size();
  expect_production(decide_server_addresses({"p", "--serveur-maj", "https://ailleurs.example/maj", "--serveur-jeu=wss://ailleurs.example/ws",
                                             "--site", "https://ailleurs.example"}));
  std::string log = log_since(offset);
  EXPECT_EQ(log.find("développement : adresse"), std::string::npos) << log;
  EXPECT_NE(log.find("surcharges d'adresse ignorées (--serveur-maj, --serveur-jeu, --site) : réservées au "
                     "développement, le launcher utilise les adresses de production\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;

  // The same through the environment.
  ScopedEnv d("VMR_SERVEUR_JEU", "wss://ailleurs.example/ws"), e("VMR_SITE", "https://ailleurs.example");
  offset = log_size();
  expect_production(decide_server_addresses({"p"}));
  log = log_since(offset);
  EXPECT_NE(log.find("surcharges d'adresse ignorées (--serveur-jeu, --site) : "), std::string::npos) << log;
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
}

TEST(PlayersBuild, NothingGivenLogsNothing) {
  vmr_tests::test_log_path();
  ScopedEnv a("VMR_SERVEUR_MAJ", nullptr), b("VMR_SERVEUR_JEU", nullptr), c("VMR_SITE", nullptr);
  const std::size_t offset = log_size();
  expect_production(decide_server_addresses({"p", "--dossier-donnees", "d"}));
  EXPECT_EQ(log_since(offset), "");
}

// The data folder is a player's option too: it stays in the players' build.
TEST(PlayersBuild, DataFolderOptionStillApplies) {
  ScopedEnv a("VMR_DOSSIER_DONNEES", nullptr);
  EXPECT_EQ(resolve_data_folder({"p", "--dossier-donnees", "ici"}), std::filesystem::path("ici"));
}
