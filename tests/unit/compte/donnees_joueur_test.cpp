// "Remove my data" on real folders: the data folder, a game moved out of it,
// the stored session, and a link the player made inside the data folder.
#include <gtest/gtest.h>

#include <string>

#include "commun/dossier_temporaire.hpp"
#include "commun/sentinelle.hpp"
#include "compte/donnees_joueur.hpp"
#include "plateforme/plateforme.hpp"
#include "unit/compte/aides.hpp"

namespace fs = std::filesystem;
using vmr_tests::FakeCredentialStore;
using vmr_tests::Sentinel;
using vmr_tests::TempFolder;
using vmr_tests::write_file;

namespace {

// Lays out what an installed game folder holds: the current-version file, a completed version with
// its marker and executable, and a partial download. The cases below treat a folder with these
// entries as a game, and an empty folder or one with only the player's files as none.
void write_game_folder(const fs::path& game) {
  write_file(game / "actuelle.json", R"({"version":"1.0.0"})");
  write_file(game / "versions" / "1.0.0" / ".vmr-complet", "");
  write_file(game / "versions" / "1.0.0" / "Velmora.exe", "jeu");
  write_file(game / "tmp" / "client-1.1.0.zip.partiel", "début");
}

// Writes launcher.json pointing at the game folder, escaping backslashes and quotes so that any
// path stays a valid JSON string.
void point_config_at(const fs::path& data, const std::string& game_folder) {
  std::string escaped;
  for (char c : game_folder) {
    if (c == '\\' || c == '"') escaped += '\\';
    escaped += c;
  }
  write_file(data / "launcher.json", R"({"dossierJeu":")" + escaped + R"("})");
}

}  // namespace

TEST(PlayerData, MovedGameIsOnlyAGameFolderOutsideTheDataFolder) {
  TempFolder temp;
  const fs::path data = temp / "Velmora";
  write_game_folder(temp / "ailleurs");
  write_game_folder(data / "client");
  fs::create_directories(temp / "vide");
  write_file(temp / "documents" / "lettre.txt", "à moi");
  write_game_folder(temp / "englobant");
  // In these cases a moved game is an absolute, existing folder outside the data folder that holds
  // the engine's entries. A relative path, the data folder's own client, or a folder containing
  // the data folder does not count.
  const struct {
    const char* name;
    std::optional<fs::path> game;  // none: no launcher.json
    bool moved;
  } cases[] = {
      {"pas de launcher.json", std::nullopt, false},
      {"jeu dans le dossier de données", data / "client", false},
      {"jeu déplacé", temp / "ailleurs", true},
      {"dossier sans rien du moteur", temp / "documents", false},
      {"dossier vide", temp / "vide", false},
      {"dossier absent", temp / "absent", false},
      {"chemin relatif", fs::path("ailleurs"), false},
      // A data folder inside the game folder is no layout of ours: left alone.
      {"données dans le dossier du jeu", temp.path(), false},
  };
  for (const auto& c : cases) {
    // Each case starts from a data folder without launcher.json, and one is written only when the
    // case names a game folder.
    fs::remove(data / "launcher.json");
    fs::create_directories(data);
    if (c.game) point_config_at(data, plateforme::path_to_utf8(*c.game));
    const compte::PlayerData found = compte::find_player_data(data);
    EXPECT_EQ(found.data_folder, data) << c.name;
    EXPECT_EQ(found.moved_game.has_value(), c.moved) << c.name;
    if (c.moved) {
      EXPECT_EQ(*found.moved_game, *c.game) << c.name;
    }
  }
}

TEST(PlayerData, RemovalTakesTheSessionAndTheDataButNeverGoesThroughALink) {
  for (const bool with_moved_game : {false, true}) {
    SCOPED_TRACE(with_moved_game ? "avec le jeu déplacé" : "sans le jeu déplacé");
    TempFolder temp;
    const fs::path data = temp / "Velmora";
    // The sentinel folder lies outside the data folder, and a link to it is made inside the data
    // folder's client; removal must leave the sentinel untouched. Where links cannot be made, the
    // intact check is skipped.
    const Sentinel sentinel(temp / "autre-disque");
    write_file(data / "launcher.log", "journal");
    write_file(data / "actus" / "actus.json", "[]");
    write_file(data / "remise" / "0123.remise", "remise");
    write_game_folder(data / "client");
    const bool linked = vmr_tests::make_folder_link(sentinel.folder(), data / "client" / "lien-vers-autre-disque");
    const fs::path game = temp / "Jeux" / "Velmora";
    write_game_folder(game);
    write_file(game / "captures" / "ecran.png", "à moi");
    point_config_at(data, plateforme::path_to_utf8(game));
    FakeCredentialStore store;
    store.put_text(R"({"pseudo":"demo","jeton":"t","expiration":"2999-01-01T00:00:00Z"})");
    // A record under another target must survive, because only the session is removed.
    store.records["Autre/cible"] = {"x", plateforme::Bytes{1}};

    const compte::PlayerData found = compte::find_player_data(data);
    ASSERT_TRUE(found.moved_game);
    // The second argument asks for the engine's entries in the moved game folder to be removed as
    // well.
    auto removed = compte::remove_player_data(found, with_moved_game, store);
    ASSERT_TRUE(removed) << removed.error();

    EXPECT_FALSE(fs::exists(data));
    EXPECT_FALSE(store.stored_text());
    EXPECT_TRUE(store.records.contains("Autre/cible"));
    if (linked) {
      EXPECT_TRUE(sentinel.intact()) << sentinel.listing();
    }
    // The player's own file keeps the moved folder; the engine's entries go when asked.
    EXPECT_TRUE(fs::exists(game / "captures" / "ecran.png"));
    // The moved folder's engine entries remain exactly when they were not asked for.
    for (const char* entry : {"actuelle.json", "versions", "tmp"}) {
      EXPECT_EQ(fs::exists(game / entry), !with_moved_game) << entry;
    }
  }
}

TEST(PlayerData, AMovedGameWithNothingElseGoesWholeAndFailuresAreNamed) {
  TempFolder temp;
  const fs::path data = temp / "Velmora";
  const fs::path game = temp / "Jeux" / "Velmora";
  write_game_folder(game);
  point_config_at(data, plateforme::path_to_utf8(game));
  // The empty store makes removing the session fail, and the error must name the session target.
  FakeCredentialStore store;  // nothing stored: this store calls it a failure
  auto removed = compte::remove_player_data(compte::find_player_data(data), true, store);
  ASSERT_FALSE(removed);
  EXPECT_NE(removed.error().find("Velmora/session"), std::string::npos) << removed.error();
  // The failed step did not stop the others.
  EXPECT_FALSE(fs::exists(data));
  // Holding only engine entries, the moved game folder goes whole, while its parent folder stays.
  EXPECT_FALSE(fs::exists(game));
  EXPECT_TRUE(fs::exists(temp / "Jeux"));
}

// A data folder named by hand may be any folder: only the launcher's own
// entries go, and the folder stays for what else is in it.
TEST(PlayerData, OnlyTheLaunchersOwnEntriesLeaveTheDataFolder) {
  TempFolder temp;
  const fs::path data = temp / "Documents";
  write_file(data / "launcher.log", "journal");
  write_game_folder(data / "client");
  write_file(data / "lettre.txt", "à moi");
  write_file(data / "photos" / "ete.jpg", "à moi aussi");
  FakeCredentialStore store;
  store.put_text("{}");
  // With no moved game, the data folder itself is kept and loses only the log and the client
  // folder; the player's letter and photos stay unchanged.
  auto removed = compte::remove_player_data(compte::find_player_data(data), false, store);
  ASSERT_TRUE(removed) << removed.error();
  EXPECT_FALSE(fs::exists(data / "launcher.log"));
  EXPECT_FALSE(fs::exists(data / "client"));
  EXPECT_EQ(vmr_tests::read_file(data / "lettre.txt"), "à moi");
  EXPECT_EQ(vmr_tests::read_file(data / "photos" / "ete.jpg"), "à moi aussi");
}
