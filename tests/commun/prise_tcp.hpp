#pragma once
// Bare TCP on the loopback for tests that need a peer misbehaving below HTTP.
// One implementation per system (prise_tcp_posix.cpp, prise_tcp_windows.cpp),
// chosen by the test's CMakeLists.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vmr_tests::tcp {

// A socket, or `invalide`.
using Prise = std::intptr_t;
inline constexpr Prise invalide = -1;

// Listens on 127.0.0.1, on a port the system picks (written to `port`).
Prise ecouter(int& port);
// The next connection; `invalide` once the listening socket is stopped.
Prise accepter(Prise ecoute);
// Makes a blocked accepter() return; once it has, liberer_ecoute() releases
// the listening socket.
void arreter_ecoute(Prise ecoute);
void liberer_ecoute(Prise ecoute);
// Bytes received (0 at the end, negative on error).
std::ptrdiff_t recevoir(Prise prise, char* tampon, std::size_t taille);
// Sends everything it can; a peer gone away is no failure of the test program.
void envoyer(Prise prise, std::string_view octets);
void fermer(Prise prise);

}  // namespace vmr_tests::tcp
