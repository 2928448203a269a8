/*
 * POSIX side of the loopback TCP helpers: sockets are file descriptors widened to Prise, and every
 * failed call maps to invalide. To stop a thread blocked in accepter, a test calls arreter_ecoute,
 * which only shuts the socket down, and calls liberer_ecoute once accepter has returned.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "commun/prise_tcp.hpp"

namespace vmr_tests::tcp {

Prise ecouter(int& port) {
  const int ecoute = ::socket(AF_INET, SOCK_STREAM, 0);
  if (ecoute < 0) return invalide;
  sockaddr_in adresse{};
  adresse.sin_family = AF_INET;
  adresse.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t longueur = sizeof(adresse);
  // Port 0 in the zeroed address lets the system pick one, and getsockname reads it back; a
  // backlog of 8 lets several connections queue before they are accepted.
  if (::bind(ecoute, reinterpret_cast<sockaddr*>(&adresse), sizeof(adresse)) != 0 || ::listen(ecoute, 8) != 0 ||
      ::getsockname(ecoute, reinterpret_cast<sockaddr*>(&adresse), &longueur) != 0) {
    ::close(ecoute);
    return invalide;
  }
  port = ntohs(adresse.sin_port);
  return ecoute;
}

Prise accepter(Prise ecoute) {
  const int connexion = ::accept(static_cast<int>(ecoute), nullptr, nullptr);
  return connexion < 0 ? invalide : connexion;
}

// Shutting a listening socket down wakes accept(); it is closed later.
void arreter_ecoute(Prise ecoute) { ::shutdown(static_cast<int>(ecoute), SHUT_RDWR); }
void liberer_ecoute(Prise ecoute) { fermer(ecoute); }

std::ptrdiff_t recevoir(Prise prise, char* tampon, std::size_t taille) {
  return ::recv(static_cast<int>(prise), tampon, taille, 0);
}

// MSG_NOSIGNAL keeps a peer that has closed from raising SIGPIPE in the test program; a single
// send may write fewer bytes than given.
void envoyer(Prise prise, std::string_view octets) {
  (void)::send(static_cast<int>(prise), octets.data(), octets.size(), MSG_NOSIGNAL);
}

// Passing invalide does nothing, so a failed result can be closed without a check.
void fermer(Prise prise) {
  if (prise != invalide) ::close(static_cast<int>(prise));
}

}  // namespace vmr_tests::tcp
