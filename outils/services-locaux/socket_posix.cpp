// Listening socket options where sockets are POSIX descriptors.
#include <sys/socket.h>

namespace services_locaux::detail {

void options_socket_ecoute(int socket) {
  // Address reuse after a close, but no port sharing (no SO_REUSEPORT).
  int oui = 1;
  ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &oui, sizeof(oui));
}

}  // namespace services_locaux::detail
