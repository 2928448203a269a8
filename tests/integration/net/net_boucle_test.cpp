// The HTTP client against real loopback servers: time limits, redirects,
// statuses and body reading (TLS: net_tls_test.cpp).
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "commun/tcp_brut.hpp"
#include "integration/net/serveurs_test.hpp"
#include "net/net.hpp"

using namespace std::chrono_literals;
using vmr_tests::test_body;
using vmr_tests::with_short_limits;
using vmr_tests::InBackground;
using vmr_tests::add_redirect_routes;
namespace tcp = vmr_tests::tcp;

namespace {

// A bare TCP server whose connections do exactly what the test says, for the
// misbehaviours an HTTP server library will not produce.
class RawServer {
 public:
  explicit RawServer(std::function<void(tcp::Socket, RawServer&)> traiter) : traiter_(std::move(traiter)) {
    ecoute_ = tcp::listen_on_loopback(port_);
    accueil_ = std::thread([this] {
      if (ecoute_ == tcp::invalid) return;
      while (true) {
        const tcp::Socket connexion = tcp::accept_connection(ecoute_);
        if (connexion == tcp::invalid) return;  // shut down
        connexions_.emplace_back([this, connexion] {
          traiter_(connexion, *this);
          tcp::close_socket(connexion);
        });
      }
    });
  }
  ~RawServer() {
    {
      std::lock_guard verrou(mutex_);
      fin_ = true;
    }
    cv_.notify_all();
    tcp::stop_listening(ecoute_);
    accueil_.join();
    for (auto& t : connexions_) t.join();
    tcp::release_listener(ecoute_);
  }
  int port() const { return port_; }
  std::string url(std::string_view chemin = "/") const { return "http://127.0.0.1:" + std::to_string(port_) + std::string(chemin); }

  // Holds the connection open, silent, until the server is destroyed.
  void hold_until_the_end() {
    std::unique_lock verrou(mutex_);
    cv_.wait(verrou, [&] { return fin_; });
  }

  static void read_request(tcp::Socket connexion) {
    std::string lu;
    char morceau[1024];
    while (lu.find("\r\n\r\n") == std::string::npos) {
      const std::ptrdiff_t n = tcp::receive(connexion, morceau, sizeof(morceau));
      if (n <= 0) return;
      lu.append(morceau, static_cast<std::size_t>(n));
    }
  }
  static void send(tcp::Socket connexion, std::string_view texte) { tcp::send_all(connexion, texte); }

 private:
  std::function<void(tcp::Socket, RawServer&)> traiter_;
  tcp::Socket ecoute_ = tcp::invalid;
  int port_ = 0;
  std::thread accueil_;
  std::vector<std::thread> connexions_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool fin_ = false;
};

}  // namespace

TEST(ClientBoucle, ServerThatNeverAnswersIsGivenUp) {
  RawServer muet([](tcp::Socket connexion, RawServer& serveur) {
    RawServer::read_request(connexion);
    serveur.hold_until_the_end();
  });
  net::ClientProfile seulement_lecture = net::service_profile();
  seulement_lecture.headers_timeout.reset();
  seulement_lecture.read_timeout = 300ms;
  struct Cas {
    const char* nom;
    net::ClientProfile profil;
  } cas[] = {
      {"service", with_short_limits(net::service_profile())},
      {"lecture seule", seulement_lecture},
      {"site (durée totale)", [] {
         auto profil = with_short_limits(net::website_profile());
         profil.https_only = false;
         return profil;
       }()},
  };
  for (const auto& c : cas) {
    net::HttpClient client(c.profil);
    auto reponse = client.send(net::get_request(muet.url()));
    EXPECT_FALSE(reponse) << c.nom;
    if (reponse) continue;
    EXPECT_FALSE(reponse.error().status) << c.nom;
    const std::string& texte = reponse.error().text;
    EXPECT_TRUE(texte.find("délai") != std::string::npos || texte.find("timed out") != std::string::npos)
        << c.nom << " : " << texte;
  }
}

TEST(ClientBoucle, BodyThatStallsMidWayIsGivenUp) {
  RawServer bloque([](tcp::Socket connexion, RawServer& serveur) {
    RawServer::read_request(connexion);
    RawServer::send(connexion, "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n");
    RawServer::send(connexion, std::string(100, 'x'));
    serveur.hold_until_the_end();
  });
  net::HttpClient client(with_short_limits(net::service_profile()));
  auto reponse = client.send(net::get_request(bloque.url()));
  ASSERT_TRUE(reponse) << reponse.error().text;
  EXPECT_EQ(reponse->status(), 200);
  std::size_t recu = 0;
  std::vector<char> morceau(64 * 1024);
  std::optional<std::string> erreur;
  while (!erreur) {
    auto n = reponse->read(morceau);
    if (!n) {
      erreur = n.error();
    } else if (*n == 0) {
      break;
    } else {
      recu += *n;
    }
  }
  EXPECT_EQ(recu, 100u);
  ASSERT_TRUE(erreur) << "un corps bloqué ne doit pas finir normalement";
  EXPECT_NE(erreur->find("aucune donnée"), std::string::npos) << *erreur;
}

TEST(ClientBoucle, ConnectionRefusedIsNoAnswer) {
  int libre = 0;
  {
    RawServer ephemere([](tcp::Socket, RawServer&) {});
    libre = ephemere.port();
  }
  net::HttpClient client(net::service_profile());
  auto reponse = client.send(net::get_request("http://127.0.0.1:" + std::to_string(libre) + "/"));
  ASSERT_FALSE(reponse);
  EXPECT_FALSE(reponse.error().status);
}

class ClientHttp : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    serveur_ = new InBackground<httplib::Server>();
    httplib::Server& s = serveur_->server;
    add_redirect_routes(s);
    s.Get("/erreur", [](const httplib::Request&, httplib::Response& r) {
      r.status = 500;
      r.set_content(R"({"erreur":"x"})", "application/json");
    });
    s.Get("/cent", [](const httplib::Request&, httplib::Response& r) { r.set_content(std::string(100, 'a'), "text/plain"); });
    s.Get("/latin1", [](const httplib::Request&, httplib::Response& r) { r.set_content("caf\xe9", "text/plain"); });
    s.Get("/sans-longueur", [](const httplib::Request&, httplib::Response& r) {
      r.set_chunked_content_provider("text/plain", [](std::size_t, httplib::DataSink& sink) {
        std::string morceau(40, 'b');
        for (int i = 0; i < 5; ++i) sink.write(morceau.data(), morceau.size());
        sink.done();
        return true;
      });
    });
    s.Get("/gros", [](const httplib::Request&, httplib::Response& r) {
      r.set_header("X-Marque", "Velmora");
      r.set_content(gros_, "application/octet-stream");
    });
    serveur_->start();
  }
  static void TearDownTestSuite() { delete serveur_; }

  static std::string url(std::string_view chemin) { return "http://127.0.0.1:" + std::to_string(serveur_->port) + std::string(chemin); }

  static inline InBackground<httplib::Server>* serveur_ = nullptr;
  static inline const std::string gros_ = test_body(5 * 1024 * 1024 + 123);
};

TEST_F(ClientHttp, ServiceClientFollowsTenRedirectsAndNoMore) {
  net::HttpClient client(net::service_profile());
  auto dix = client.send(net::get_request(url("/r/10")));
  ASSERT_TRUE(dix) << dix.error().text;
  EXPECT_EQ(dix->read_text(100).value_or(""), "fin");
  auto onze = client.send(net::get_request(url("/r/11")));
  ASSERT_FALSE(onze);
  EXPECT_FALSE(onze.error().status);
  EXPECT_NE(onze.error().text.find("redirect"), std::string::npos) << onze.error().text;
}

TEST_F(ClientHttp, ErrorStatusIsAnAnswerOnlyForAccountRequests) {
  net::HttpClient client(net::service_profile());
  auto compte = net::get_request(url("/erreur"));
  compte.every_status_is_answer = true;
  auto reponse = client.send(compte);
  ASSERT_TRUE(reponse) << reponse.error().text;
  EXPECT_EQ(reponse->status(), 500);
  EXPECT_EQ(reponse->read_text(10 * 1024 * 1024).value_or(""), R"({"erreur":"x"})");

  auto etat = client.send(net::get_request(url("/erreur")));
  ASSERT_FALSE(etat);
  EXPECT_EQ(etat.error().status, 500);
  EXPECT_EQ(etat.error().text, "réponse HTTP 500");

  auto introuvable = client.send(net::get_request(url("/absent")));
  ASSERT_FALSE(introuvable);
  EXPECT_EQ(introuvable.error().status, 404);
}

TEST_F(ClientHttp, ReadTextLimitsAndEncoding) {
  net::HttpClient client(net::service_profile());
  using Failure = net::Answer::ReadFailure;
  struct Cas {
    const char* chemin;
    std::size_t limite;
    std::optional<Failure> echec;
  } cas[] = {
      {"/cent", 100, std::nullopt},
      {"/cent", 99, Failure::too_large},
      {"/sans-longueur", 200, std::nullopt},
      {"/sans-longueur", 199, Failure::too_large},  // no declared length: counted while reading
      {"/latin1", 100, Failure::not_utf8},
  };
  for (const auto& c : cas) {
    auto reponse = client.send(net::get_request(url(c.chemin)));
    EXPECT_TRUE(reponse) << c.chemin;
    if (!reponse) continue;
    auto texte = reponse->read_text(c.limite);
    ASSERT_EQ(texte.has_value(), !c.echec) << c.chemin << " " << c.limite;
    if (!texte) {
      EXPECT_EQ(texte.error().kind, *c.echec) << c.chemin;
    }
  }
  auto octets = client.send(net::get_request(url("/latin1")))->read_bytes(4);
  ASSERT_TRUE(octets);
  EXPECT_EQ(octets->back(), 0xE9);
}

TEST_F(ClientHttp, LargeBodyIsPulledInPiecesUnchanged) {
  net::HttpClient client(net::service_profile());
  auto reponse = client.send(net::get_request(url("/gros")));
  ASSERT_TRUE(reponse);
  EXPECT_EQ(reponse->header("x-marque"), "Velmora");
  EXPECT_EQ(reponse->header("CONTENT-LENGTH"), std::to_string(gros_.size()));
  EXPECT_FALSE(reponse->header("absent"));
  std::string recu;
  // Small and large reads alike, so that the transfer pauses and resumes many times.
  std::vector<char> morceau(64 * 1024);
  for (std::size_t taille = 1; ; taille = taille * 3 % (64 * 1024) + 1) {
    auto n = reponse->read(std::span<char>(morceau.data(), taille));
    ASSERT_TRUE(n) << n.error();
    if (*n == 0) break;
    recu.append(morceau.data(), *n);
  }
  EXPECT_EQ(recu.size(), gros_.size());
  EXPECT_TRUE(recu == gros_);
  EXPECT_EQ(reponse->read(morceau).value_or(99), 0u);
}

TEST_F(ClientHttp, DroppingAnAnswerEndsItsTransfer) {
  net::HttpClient client(net::service_profile());
  for (int i = 0; i < 3; ++i) {
    auto reponse = client.send(net::get_request(url("/gros")));
    ASSERT_TRUE(reponse);
    std::vector<char> morceau(1000);
    ASSERT_TRUE(reponse->read(morceau));
  }
  auto tete = client.send(net::head_request(url("/gros")));
  ASSERT_TRUE(tete);
  EXPECT_EQ(tete->header("content-length"), std::to_string(gros_.size()));
  std::vector<char> morceau(10);
  EXPECT_EQ(tete->read(morceau).value_or(99), 0u);
}

// Redirects that leave the server: a body is never sent anywhere but to the
// server it was meant for, and the website client reads only from the site.
class Redirections : public ::testing::Test {
 protected:
  void SetUp() override {
    httplib::Server& autre = autre_.server;
    autre.Post("/cible", [this](const httplib::Request& requete, httplib::Response& r) {
      ++atteint_;
      r.set_content(requete.body, "text/plain");
    });
    autre.Get("/cible", [this](const httplib::Request&, httplib::Response& r) {
      ++atteint_;
      r.set_content("ailleurs", "text/plain");
    });
    autre_.start();
    httplib::Server& site = site_.server;
    add_redirect_routes(site);
    site.Post(R"(/vers-autre/(\d+))", [this](const httplib::Request& requete, httplib::Response& r) {
      r.set_redirect(autre_url("/cible"), std::stoi(requete.matches[1]));
    });
    site.Get("/vers-autre", [this](const httplib::Request&, httplib::Response& r) { r.set_redirect(autre_url("/cible")); });
    site.Post("/vers-ici", [](const httplib::Request&, httplib::Response& r) { r.set_redirect("/ici", 307); });
    site.Post("/ici", [](const httplib::Request& requete, httplib::Response& r) {
      r.set_content(requete.body, "text/plain");
    });
    site_.start();
  }
  std::string site_url(std::string_view chemin) const {
    return "http://127.0.0.1:" + std::to_string(site_.port) + std::string(chemin);
  }
  std::string autre_url(std::string_view chemin) const {
    return "http://127.0.0.1:" + std::to_string(autre_.port) + std::string(chemin);
  }

  std::atomic<int> atteint_{0};  // requests that reached the other server
  InBackground<httplib::Server> autre_;
  InBackground<httplib::Server> site_;
};

TEST_F(Redirections, ABodyFollowsNoRedirectToAnotherServer) {
  const std::string corps = R"({"pseudo":"demo","motDePasse":"secret-de-test"})";
  net::HttpClient client(net::service_profile());
  for (int statut : {301, 302, 303, 307, 308}) {
    SCOPED_TRACE(statut);
    net::Request requete = net::post_json_request(site_url("/vers-autre/" + std::to_string(statut)), corps);
    requete.every_status_is_answer = true;
    auto reponse = client.send(requete);
    // The redirect itself is the answer; its body cannot be read.
    ASSERT_TRUE(reponse) << reponse.error().text;
    EXPECT_EQ(reponse->status(), statut);
    auto lu = reponse->read_text(1000);
    ASSERT_FALSE(lu);
    EXPECT_EQ(lu.error().text, "redirection refusée vers un autre serveur : " + autre_url("/cible"));
  }
  EXPECT_EQ(atteint_, 0);

  // On its own server the redirect is followed, body and all.
  net::Request requete = net::post_json_request(site_url("/vers-ici"), corps);
  requete.every_status_is_answer = true;
  auto ici = client.send(requete);
  ASSERT_TRUE(ici) << ici.error().text;
  EXPECT_EQ(ici->status(), 200);
  EXPECT_EQ(ici->read_text(1000).value_or(""), corps);

  // A request without a body may still be sent elsewhere (a manifest may name
  // a download on another host).
  auto telechargement = client.send(net::get_request(site_url("/vers-autre")));
  ASSERT_TRUE(telechargement) << telechargement.error().text;
  EXPECT_EQ(telechargement->read_text(1000).value_or(""), "ailleurs");
  EXPECT_EQ(atteint_, 1);
}

TEST_F(Redirections, TheWebsiteClientReadsOnlyFromTheSite) {
  net::ClientProfile profil = net::website_profile();
  profil.https_only = false;  // the loopback stand-in speaks plain http
  const std::string site = site_url("/");
  profil.redirect_allowed = [site](std::string_view adresse) { return adresse.starts_with(site); };
  net::HttpClient client(profil);

  auto dehors = client.send(net::get_request(site_url("/vers-autre")));
  ASSERT_TRUE(dehors) << dehors.error().text;
  EXPECT_EQ(dehors->status(), 302);
  auto lu = dehors->read_bytes(1000);
  ASSERT_FALSE(lu);
  EXPECT_EQ(lu.error().text, "redirection refusée hors du site : " + autre_url("/cible"));
  EXPECT_EQ(atteint_, 0);

  auto dedans = client.send(net::get_request(site_url("/r/2")));
  ASSERT_TRUE(dedans) << dedans.error().text;
  EXPECT_EQ(dedans->read_text(100).value_or(""), "fin");
}
