// Listening socket options on Winsock.
#include <winsock2.h>

namespace services_locaux::detail {

void options_socket_ecoute(SOCKET socket) {
  // Winsock's SO_REUSEADDR would let another server take the port over; an
  // exclusive bind makes a second instance fail, as on Linux.
  BOOL oui = TRUE;
  ::setsockopt(socket, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&oui), sizeof(oui));
}

}  // namespace services_locaux::detail
