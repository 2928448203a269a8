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
// What the launcher writes in its data folder; anything else there is not
// its own (a data folder named by hand may be any folder).
constexpr std::array<std::string_view, 9> data_entries = {"launcher.json", "launcher.json.tmp", "launcher.log",
                                                          "launcher.log.1", "remise",       "actus.json",
                                                          "actus",         "client",            "tmp"};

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

// The named entries of `folder`, then the folder itself when nothing else is
// left in it; none of it through a link.
template <std::size_t count>
void remove_own_entries(const fs::path& folder, const std::array<std::string_view, count>& names,
                        std::vector<std::string>& failures) {
  std::error_code looked;
  if (fs::symlink_status(folder, looked).type() == fs::file_type::not_found) return;
  // A link in the folder's own place is not followed: its target is not ours.
  if (auto listed = plateforme::list_real_folder(folder); !listed) {
    failures.push_back(failure(folder, listed.error()));
    return;
  }
  for (std::string_view name : names) {
    if (auto error = plateforme::remove_entry_of_real_folder(folder, plateforme::path_from_utf8(name))) {
      failures.push_back(failure(folder / plateforme::path_from_utf8(name), error));
    }
  }
  auto left = plateforme::list_real_folder(folder);
  if (left && left->empty()) {
    std::error_code error;
    fs::remove(folder, error);
    if (error) failures.push_back(failure(folder, error));
  }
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
  remove_own_entries(data.data_folder, data_entries, failures);
  if (with_moved_game && data.moved_game) remove_own_entries(*data.moved_game, engine_entries, failures);
  if (failures.empty()) return {};
  std::string text;
  for (const std::string& line : failures) text += (text.empty() ? "" : "\n") + line;
  return std::unexpected(text);
}

}  // namespace compte
