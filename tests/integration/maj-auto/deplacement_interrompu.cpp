// Moves a game, recording the new folder in a data folder's launcher.json,
// and stops for good at one step of the move, so that a test can kill it there.
//   vmr-essai-deplacement <old> <new> <data folder> <step> <count> <marker file>
// <step> is a MoveStep number; with the copying step, the stop is after
// <count> files. The marker file is written when the stop is reached.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "config/config.hpp"
#include "maj/deplacement.hpp"
#include "plateforme/plateforme.hpp"

int main(int argc, char** argv) {
  if (argc != 7) {
    std::fprintf(stderr, "usage : vmr-essai-deplacement ANCIEN NOUVEAU DONNEES ETAPE NOMBRE MARQUE\n");
    return 2;
  }
  const std::filesystem::path old_folder = argv[1];
  const std::filesystem::path new_folder = argv[2];
  const std::filesystem::path data_folder = argv[3];
  const int stop_at = std::stoi(argv[4]);
  const int count = std::stoi(argv[5]);
  const std::filesystem::path marker = argv[6];

  int seen = 0;
  auto hook = [&](maj::MoveStep step) {
    if (static_cast<int>(step) != stop_at) return;
    if (step == maj::MoveStep::copying && ++seen < count) return;
    std::ofstream(marker) << stop_at;
    while (true) ::pause();
  };
  auto record = [&](const std::filesystem::path& folder) {
    return config::save_launcher_config({plateforme::path_to_utf8(folder), std::nullopt}, data_folder);
  };
  auto moved = maj::move_game_folder(old_folder, new_folder, record, hook);
  return moved ? 0 : 1;
}
