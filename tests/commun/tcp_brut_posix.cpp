/*
 * Implements the bare loopback TCP calls with POSIX sockets, widening each int descriptor into the
 * shared Socket type and narrowing it back at every call. A test listens and reads the picked
 * port, then accepts; to end, stop_listening makes a blocked accept return invalid, and only after
 * that does release_listener close the descriptor.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "commun/tcp_brut.hpp"

namespace vmr_tests::tcp {

Socket listen_on_loopback(int& port) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  if (listener < 0) return invalid;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  // Port 0 in the zeroed address lets the system pick a port, which getsockname reads back; any
  // failure closes the socket so none leaks.
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(listener, 8) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(listener);
    return invalid;
  }
  port = ntohs(address.sin_port);
  return listener;
}

Socket accept_connection(Socket listener) {
  const int connection = ::accept(static_cast<int>(listener), nullptr, nullptr);
  return connection < 0 ? invalid : connection;
}

// Shutting a listening socket down wakes accept(); it is closed later.
void stop_listening(Socket listener) { ::shutdown(static_cast<int>(listener), SHUT_RDWR); }
void release_listener(Socket listener) { close_socket(listener); }

std::ptrdiff_t receive(Socket sock, char* buffer, std::size_t size) {
  return ::recv(static_cast<int>(sock), buffer, size, 0);
}

// MSG_NOSIGNAL keeps a vanished peer from raising SIGPIPE and ending the test program; the result
// is ignored.
void send_all(Socket sock, std::string_view bytes) {
  (void)::send(static_cast<int>(sock), bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

void close_socket(Socket sock) {
  if (sock != invalid) ::close(static_cast<int>(sock));
}

}  // namespace vmr_tests::tcp
