// Error bodies of the game services.
#include "net/net.hpp"
#include "fuzz/cible.hpp"

VMR_CIBLE(text) { (void)net::read_server_error(text); }
