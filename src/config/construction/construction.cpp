#include "config/config.hpp"

// VMR_CONSTRUCTION_JOUEURS is 1 in the build for players (VMR_PUBLICATION),
// 0 otherwise; the build sets it.
#ifndef VMR_CONSTRUCTION_JOUEURS
#error "VMR_CONSTRUCTION_JOUEURS doit être défini par la construction"
#endif

namespace config {

const bool players_build = VMR_CONSTRUCTION_JOUEURS != 0;

}  // namespace config
