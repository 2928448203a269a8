#pragma once
// Loopback HTTP servers for the client tests, run on their own threads.
#include <httplib.h>

#include <chrono>
#include <string>
#include <thread>

#include "net/net.hpp"

namespace vmr_tests {

using namespace std::chrono_literals;

// An httplib server on an ephemeral loopback port, run on its own thread.
template <typename S>
class InBackground {
 public:
  template <typename... A>
  explicit InBackground(A&&... arguments) : server(std::forward<A>(arguments)...) {}
  void start() {
    port = server.bind_to_any_port("127.0.0.1");
    fil_ = std::thread([this] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(1ms);
  }
  ~InBackground() {
    server.stop();
    if (fil_.joinable()) fil_.join();
  }
  S server;
  int port = 0;

 private:
  std::thread fil_;
};

inline std::string test_body(std::size_t taille) {
  std::string texte(taille, '\0');
  for (std::size_t i = 0; i < taille; ++i) texte[i] = static_cast<char>((i * 131 + i / 977) & 0xFF);
  return texte;
}

inline void add_redirect_routes(httplib::Server& serveur) {
  serveur.Get(R"(/r/(\d+))", [](const httplib::Request& requete, httplib::Response& reponse) {
    int reste = std::stoi(requete.matches[1]);
    if (reste == 0) {
      reponse.set_content("fin", "text/plain");
    } else {
      reponse.set_redirect("/r/" + std::to_string(reste - 1));
    }
  });
}

inline net::ClientProfile with_short_limits(net::ClientProfile profil) {
  if (profil.headers_timeout) profil.headers_timeout = 300ms;
  if (profil.read_timeout) profil.read_timeout = 300ms;
  if (profil.total_timeout) profil.total_timeout = 300ms;
  return profil;
}

}  // namespace vmr_tests
