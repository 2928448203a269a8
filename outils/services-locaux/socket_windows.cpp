// Listening socket options on Winsock.
#include <winsock2.h>

namespace services_locaux::detail {

void set_listen_socket_options(SOCKET socket) {
  // Winsock's SO_REUSEADDR would let another server take the port over; an
  // exclusive bind makes a second instance fail, as on Linux.
  BOOL yes = TRUE;
  ::setsockopt(socket, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes), sizeof(yes));
}

}  // namespace services_locaux::detail
