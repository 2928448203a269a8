// Runs the launcher's self-update against an update address and stops for
// good after one step of the swap, so that a test can kill it there.
//   vmr-essai-bascule <executable> <update address> <step, from 0 to 3> <marker file>
// The marker file is written when the step is reached.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "commun/canal.hpp"
#include "maj/auto_maj.hpp"
#include "maj/recherche_maj.hpp"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage : vmr-essai-bascule EXE ADRESSE ETAPE MARQUE\n");
    return 2;
  }
  const std::filesystem::path executable = argv[1];
  const std::string address = argv[2];
  const int stop_at = std::stoi(argv[3]);
  const std::filesystem::path marker = argv[4];

  auto [sender, receiver] = commun::make_channel<maj::UpdateEvent>();
  maj::check_for_updates(address, std::move(sender), {});
  std::optional<maj::InfoLauncher> entry;
  for (auto& event : receiver.take_all()) {
    if (auto* offer = std::get_if<maj::LauncherUpdateAvailable>(&event)) entry = offer->launcher;
  }
  if (!entry) {
    std::fprintf(stderr, "pas de launcher proposé\n");
    return 3;
  }
  auto done = maj::replace_and_relaunch({*entry, address, executable, {executable.string()}}, [&](maj::SwapStep step) {
    if (static_cast<int>(step) != stop_at) return;
    std::ofstream(marker) << stop_at;
    while (true) ::pause();
  });
  return done ? 0 : 1;
}
