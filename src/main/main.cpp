// Entry point: one launcher per session; a second start brings the first
// window forward and ends without touching the data folder or the log.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "config/config.hpp"
#include "fenetre/fenetre.hpp"
#include "interface/application.hpp"
#include "plateforme/plateforme.hpp"

int main(int argc, char** argv) {
  plateforme::limit_allocator_retention();
  const std::vector<std::string> arguments = plateforme::command_line_arguments(argc, argv);

  bool locked = false;
  if (!config::has_after_update_marker(arguments)) {
    locked = plateforme::try_take_instance_lock();
  } else {
    // The old launcher may still be closing: wait for its lock, bounded.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (!(locked = plateforme::try_take_instance_lock())) {
      if (std::chrono::steady_clock::now() >= deadline) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  }
  if (!locked) {
    plateforme::bring_existing_window_forward(std::string(config::window_title));
    return 0;
  }

  const interface::LauncherWindow window = interface::launcher_window(std::string(config::window_title), arguments);
  auto ran = fenetre::run(window.settings, window.create);
  if (!ran) {
    std::fprintf(stderr, "%s\n", ran.error().c_str());
    return 1;
  }
  // The window benchmark counts what an idle launcher drew.
  if (const char* count = std::getenv("VMR_COMPTE_IMAGES"); count != nullptr && *count != '\0') {
    std::fprintf(stderr, "images dessinées : %llu\n", static_cast<unsigned long long>(*ran));
  }
  return 0;
}
