#pragma once
// "Remove my data" of the uninstaller: what the player's data is (the data
// folder, a game moved out of it, the stored session) and its removal, which
// never goes through a link or junction the player made inside it.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "compte/etat_connexion.hpp"

namespace compte {

namespace fs = std::filesystem;

struct PlayerData {
  fs::path data_folder;
  // The game folder of launcher.json when it lies outside the data folder
  // and still holds what the update engine puts in a game folder.
  std::optional<fs::path> moved_game;
};

PlayerData find_player_data(const fs::path& data_folder);

// The session, then what the launcher writes in the data folder, then (when
// asked) the engine's entries of the moved game; each folder goes too when
// nothing else is left in it. Every step is tried; the error names those that
// failed.
std::expected<void, std::string> remove_player_data(const PlayerData& data, bool with_moved_game,
                                                    CredentialStore& store);

}  // namespace compte
