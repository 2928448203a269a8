#include "compte/donnees_joueur.hpp"

#include <array>
#include <string_view>

#include "commun/langue.hpp"
#include "config/config.hpp"
#include "maj/deplacement.hpp"
#include "plateforme/plateforme.hpp"

namespace compte {

namespace {

// What the update engine creates in a game folder; a player's own files
// beside them are not the launcher's to remove.
constexpr std::array<std::string_view, 4> engine_entries = {"actuelle.json", "actuelle.json.tmp", "versions", "tmp"};

bool holds_engine_entries(const fs::path& folder) {
  auto names = plateforme::list_real_folder(folder);
  if (!names) return false;
  for (const fs::path& name : *names) {
    for (std::string_view entry : engine_entries) {
      if (plateforme::path_to_utf8(name) == entry) return true;
    }
  }
  return false;
}

std::string failure(const fs::path& path, const std::error_code& error) {
  return commun::fill("{} : {}", plateforme::path_to_utf8(path), error.message());
}

}  // namespace

PlayerData find_player_data(const fs::path& data_folder) {
  PlayerData data{data_folder, std::nullopt};
  const config::LauncherConfig config = config::load_launcher_config(data_folder);
  if (!config.dossierJeu || config.dossierJeu->empty()) return data;
  const fs::path game = plateforme::path_from_utf8(*config.dossierJeu);
  // Inside the data folder, it goes with it; a data folder inside the game
  // folder is not a layout the launcher makes, and is left alone.
  if (!game.is_absolute() || maj::folders_overlap(game, data_folder)) return data;
  if (holds_engine_entries(game)) data.moved_game = game;
  return data;
}

std::expected<void, std::string> remove_player_data(const PlayerData& data, bool with_moved_game,
                                                    CredentialStore& store) {
  std::vector<std::string> failures;
  if (auto removed = store.remove(std::string(session_target)); !removed) {
    failures.push_back(commun::fill("{} : {}", session_target, removed.error()));
  }
  if (auto error = plateforme::remove_tree_no_follow(data.data_folder)) {
    failures.push_back(failure(data.data_folder, error));
  }
  if (with_moved_game && data.moved_game) {
    const fs::path& game = *data.moved_game;
    for (std::string_view entry : engine_entries) {
      if (auto error = plateforme::remove_entry_of_real_folder(game, plateforme::path_from_utf8(entry))) {
        failures.push_back(failure(game / plateforme::path_from_utf8(entry), error));
      }
    }
    // Only an empty real folder goes; the player's own files keep it.
    auto left = plateforme::list_real_folder(game);
    if (left && left->empty()) {
      std::error_code error;
      fs::remove(game, error);
      if (error) failures.push_back(failure(game, error));
    }
  }
  if (failures.empty()) return {};
  std::string text;
  for (const std::string& line : failures) text += (text.empty() ? "" : "\n") + line;
  return std::unexpected(text);
}

}  // namespace compte
