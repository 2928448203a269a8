/*
 * Winsock side of the same helpers: each SOCKET is stored in Prise and turned back by brute.
 * Winsock is started by the first call to ecouter, before any socket exists. Here arreter_ecoute
 * does all the work of stopping, and liberer_ecoute is empty, so callers keep the POSIX order of
 * calls.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include <mutex>

#include "commun/prise_tcp.hpp"

namespace vmr_tests::tcp {

namespace {

void demarrer_winsock() {
  static std::once_flag fait;
  // call_once makes the startup run only once, even when several threads open listening sockets at
  // the same moment.
  std::call_once(fait, [] {
    WSADATA donnees;
    ::WSAStartup(MAKEWORD(2, 2), &donnees);
  });
}

SOCKET brute(Prise prise) { return static_cast<SOCKET>(prise); }

}  // namespace

Prise ecouter(int& port) {
  demarrer_winsock();
  const SOCKET ecoute = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (ecoute == INVALID_SOCKET) return invalide;
  sockaddr_in adresse{};
  adresse.sin_family = AF_INET;
  adresse.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Winsock takes the address length as an int, not socklen_t.
  int longueur = sizeof(adresse);
  if (::bind(ecoute, reinterpret_cast<sockaddr*>(&adresse), sizeof(adresse)) != 0 || ::listen(ecoute, 8) != 0 ||
      ::getsockname(ecoute, reinterpret_cast<sockaddr*>(&adresse), &longueur) != 0) {
    ::closesocket(ecoute);
    return invalide;
  }
  port = ntohs(adresse.sin_port);
  return static_cast<Prise>(ecoute);
}

Prise accepter(Prise ecoute) {
  const SOCKET connexion = ::accept(brute(ecoute), nullptr, nullptr);
  return connexion == INVALID_SOCKET ? invalide : static_cast<Prise>(connexion);
}

// Winsock does not wake accept() on shutdown(): only closing the listening
// socket does, so it is closed here and there is nothing left to release.
void arreter_ecoute(Prise ecoute) { ::closesocket(brute(ecoute)); }
// The socket was already closed by arreter_ecoute; closing it again could hit a handle reused
// since.
void liberer_ecoute(Prise) {}

std::ptrdiff_t recevoir(Prise prise, char* tampon, std::size_t taille) {
  // Winsock takes the buffer size as an int, so the size is narrowed here.
  return ::recv(brute(prise), tampon, static_cast<int>(taille), 0);
}

void envoyer(Prise prise, std::string_view octets) {
  (void)::send(brute(prise), octets.data(), static_cast<int>(octets.size()), 0);
}

void fermer(Prise prise) {
  if (prise != invalide) ::closesocket(brute(prise));
}

}  // namespace vmr_tests::tcp
