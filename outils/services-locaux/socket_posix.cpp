// Listening socket options where sockets are POSIX descriptors.
#include <sys/socket.h>

namespace services_locaux::detail {

void set_listen_socket_options(int socket) {
  // Address reuse after a close, but no port sharing (no SO_REUSEPORT).
  int yes = 1;
  ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
}

}  // namespace services_locaux::detail
