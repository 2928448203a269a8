// Runs an installation of the version that the update address offers and
// stops for good after one of its steps, so that a test can kill it there.
//   vmr-essai-installation <game folder> <update address> <step, from 0 to 5> <marker file>
// The marker file is written when the step is reached.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "commun/canal.hpp"
#include "maj/installation.hpp"
#include "maj/recherche_maj.hpp"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage : vmr-essai-installation JEU ADRESSE ETAPE MARQUE\n");
    return 2;
  }
  const std::filesystem::path game_folder = argv[1];
  const std::string address = argv[2];
  const int stop_at = std::stoi(argv[3]);
  const std::filesystem::path marker = argv[4];

  auto [sender, receiver] = commun::make_channel<maj::UpdateEvent>();
  maj::check_for_updates(address, sender, {});
  std::optional<maj::UpdatePlan> plan;
  for (auto& event : receiver.take_all()) {
    if (auto* finished = std::get_if<maj::CheckFinished>(&event); finished && finished->result) {
      plan = finished->result.value();
    }
  }
  if (!plan) {
    std::fprintf(stderr, "pas de version proposée\n");
    return 3;
  }
  const std::atomic<bool> pause{false};
  auto done = maj::install_version(game_folder, address, *plan, pause, sender, {}, {}, [&](maj::InstallStep step) {
    if (static_cast<int>(step) != stop_at) return;
    std::ofstream(marker) << stop_at;
    while (true) ::pause();
  });
  return done ? 0 : 1;
}
