#pragma once
// Bare TCP on the loopback for tests that need a peer misbehaving below HTTP.
// One implementation per system (tcp_brut_posix.cpp, tcp_brut_windows.cpp),
// chosen by the test's CMakeLists.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vmr_tests::tcp {

// A socket, or `invalid`.
using Socket = std::intptr_t;
inline constexpr Socket invalid = -1;

// Listens on 127.0.0.1, on a port the system picks (written to `port`).
Socket listen_on_loopback(int& port);
// The next connection; `invalid` once the listening socket is stopped.
Socket accept_connection(Socket listener);
// Makes a blocked accept_connection() return; once it has,
// release_listener() releases the listening socket.
void stop_listening(Socket listener);
void release_listener(Socket listener);
// Bytes received (0 at the end, negative on error).
std::ptrdiff_t receive(Socket sock, char* buffer, std::size_t size);
// Sends everything it can; a peer gone away is no failure of the test program.
void send_all(Socket sock, std::string_view bytes);
void close_socket(Socket sock);

}  // namespace vmr_tests::tcp
