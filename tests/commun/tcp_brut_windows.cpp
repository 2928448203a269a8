/*
 * Implements the same loopback TCP calls with Winsock, storing each SOCKET in the intptr_t Socket
 * and casting it back through native(). Winsock is started once, by the first listen_on_loopback,
 * so every other call works on a socket made after it. Stopping a listener closes it, since that
 * alone wakes a blocked accept_connection, which leaves release_listener nothing to do.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include <mutex>

#include "commun/tcp_brut.hpp"

namespace vmr_tests::tcp {

namespace {

void start_winsock() {
  static std::once_flag started;
  // call_once makes concurrent first listens start Winsock a single time; its result is not
  // checked, so a failed start shows as socket() returning INVALID_SOCKET.
  std::call_once(started, [] {
    WSADATA data;
    ::WSAStartup(MAKEWORD(2, 2), &data);
  });
}

SOCKET native(Socket sock) { return static_cast<SOCKET>(sock); }

}  // namespace

Socket listen_on_loopback(int& port) {
  start_winsock();
  const SOCKET listener = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (listener == INVALID_SOCKET) return invalid;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Winsock's getsockname takes an int length where POSIX uses socklen_t.
  int length = sizeof(address);
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(listener, 8) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::closesocket(listener);
    return invalid;
  }
  port = ntohs(address.sin_port);
  return static_cast<Socket>(listener);
}

Socket accept_connection(Socket listener) {
  const SOCKET connection = ::accept(native(listener), nullptr, nullptr);
  return connection == INVALID_SOCKET ? invalid : static_cast<Socket>(connection);
}

// Winsock does not wake accept() on shutdown(): only closing the listening
// socket does, so it is closed here and there is nothing left to release.
void stop_listening(Socket listener) { ::closesocket(native(listener)); }
void release_listener(Socket) {}

std::ptrdiff_t receive(Socket sock, char* buffer, std::size_t size) {
  // Winsock takes int lengths, so the size is narrowed here and in send_all.
  return ::recv(native(sock), buffer, static_cast<int>(size), 0);
}

void send_all(Socket sock, std::string_view bytes) {
  (void)::send(native(sock), bytes.data(), static_cast<int>(bytes.size()), 0);
}

void close_socket(Socket sock) {
  if (sock != invalid) ::closesocket(native(sock));
}

}  // namespace vmr_tests::tcp
