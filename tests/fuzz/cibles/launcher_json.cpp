// launcher.json of the data folder.
#include "config/config.hpp"
#include "fuzz/cible.hpp"

VMR_CIBLE(text) {
  auto config = config::read_launcher_config_text(text);
  (void)config::read_launcher_config_text(config::launcher_config_text(config));
}
