// The HTTP client against real loopback servers: time limits, redirects,
// certificates, statuses and body reading.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <thread>

#include "commun/dossier_temporaire.hpp"
#include "net/net.hpp"

using namespace std::chrono_literals;
using vmr_tests::TempFolder;

namespace {

// A bare TCP server whose connections do exactly what the test says, for the
// misbehaviours an HTTP server library will not produce.
class ServeurBrut {
 public:
  explicit ServeurBrut(std::function<void(int, ServeurBrut&)> traiter) : traiter_(std::move(traiter)) {
    ecoute_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in adresse{};
    adresse.sin_family = AF_INET;
    adresse.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t longueur = sizeof(adresse);
    ::bind(ecoute_, reinterpret_cast<sockaddr*>(&adresse), sizeof(adresse));
    ::listen(ecoute_, 8);
    ::getsockname(ecoute_, reinterpret_cast<sockaddr*>(&adresse), &longueur);
    port_ = ntohs(adresse.sin_port);
    accueil_ = std::thread([this] {
      while (true) {
        int connexion = ::accept(ecoute_, nullptr, nullptr);
        if (connexion < 0) return;  // shut down
        connexions_.emplace_back([this, connexion] {
          traiter_(connexion, *this);
          ::close(connexion);
        });
      }
    });
  }
  ~ServeurBrut() {
    {
      std::lock_guard verrou(mutex_);
      fin_ = true;
    }
    cv_.notify_all();
    ::shutdown(ecoute_, SHUT_RDWR);
    accueil_.join();
    for (auto& t : connexions_) t.join();
    ::close(ecoute_);
  }
  int port() const { return port_; }
  std::string url(std::string_view chemin = "/") const { return "http://127.0.0.1:" + std::to_string(port_) + std::string(chemin); }

  // Holds the connection open, silent, until the server is destroyed.
  void attendre_la_fin() {
    std::unique_lock verrou(mutex_);
    cv_.wait(verrou, [&] { return fin_; });
  }

  static void lire_requete(int connexion) {
    std::string lu;
    char morceau[1024];
    while (lu.find("\r\n\r\n") == std::string::npos) {
      ssize_t n = ::recv(connexion, morceau, sizeof(morceau), 0);
      if (n <= 0) return;
      lu.append(morceau, static_cast<std::size_t>(n));
    }
  }
  static void envoyer(int connexion, std::string_view texte) { ::send(connexion, texte.data(), texte.size(), MSG_NOSIGNAL); }

 private:
  std::function<void(int, ServeurBrut&)> traiter_;
  int ecoute_ = -1;
  int port_ = 0;
  std::thread accueil_;
  std::vector<std::thread> connexions_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool fin_ = false;
};

// An httplib server on an ephemeral loopback port, run on its own thread.
template <typename S>
class EnFond {
 public:
  template <typename... A>
  explicit EnFond(A&&... arguments) : serveur(std::forward<A>(arguments)...) {}
  void lancer() {
    port = serveur.bind_to_any_port("127.0.0.1");
    fil_ = std::thread([this] { serveur.listen_after_bind(); });
    while (!serveur.is_running()) std::this_thread::sleep_for(1ms);
  }
  ~EnFond() {
    serveur.stop();
    if (fil_.joinable()) fil_.join();
  }
  S serveur;
  int port = 0;

 private:
  std::thread fil_;
};

std::string corps_de_test(std::size_t taille) {
  std::string texte(taille, '\0');
  for (std::size_t i = 0; i < taille; ++i) texte[i] = static_cast<char>((i * 131 + i / 977) & 0xFF);
  return texte;
}

void routes_de_redirection(httplib::Server& serveur) {
  serveur.Get(R"(/r/(\d+))", [](const httplib::Request& requete, httplib::Response& reponse) {
    int reste = std::stoi(requete.matches[1]);
    if (reste == 0) {
      reponse.set_content("fin", "text/plain");
    } else {
      reponse.set_redirect("/r/" + std::to_string(reste - 1));
    }
  });
}

net::ClientProfile court(net::ClientProfile profil) {
  if (profil.headers_timeout) profil.headers_timeout = 300ms;
  if (profil.read_timeout) profil.read_timeout = 300ms;
  if (profil.total_timeout) profil.total_timeout = 300ms;
  return profil;
}

}  // namespace

TEST(ClientBoucle, ServerThatNeverAnswersIsGivenUp) {
  ServeurBrut muet([](int connexion, ServeurBrut& serveur) {
    ServeurBrut::lire_requete(connexion);
    serveur.attendre_la_fin();
  });
  net::ClientProfile seulement_lecture = net::service_profile();
  seulement_lecture.headers_timeout.reset();
  seulement_lecture.read_timeout = 300ms;
  struct Cas {
    const char* nom;
    net::ClientProfile profil;
  } cas[] = {
      {"service", court(net::service_profile())},
      {"lecture seule", seulement_lecture},
      {"site (durée totale)", [] {
         auto profil = court(net::website_profile());
         profil.https_only = false;
         return profil;
       }()},
  };
  for (const auto& c : cas) {
    net::HttpClient client(c.profil);
    auto reponse = client.send(net::get_request(muet.url()));
    ASSERT_FALSE(reponse) << c.nom;
    EXPECT_FALSE(reponse.error().status) << c.nom;
    const std::string& texte = reponse.error().text;
    EXPECT_TRUE(texte.find("délai") != std::string::npos || texte.find("timed out") != std::string::npos)
        << c.nom << " : " << texte;
  }
}

TEST(ClientBoucle, BodyThatStallsMidWayIsGivenUp) {
  ServeurBrut bloque([](int connexion, ServeurBrut& serveur) {
    ServeurBrut::lire_requete(connexion);
    ServeurBrut::envoyer(connexion, "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n");
    ServeurBrut::envoyer(connexion, std::string(100, 'x'));
    serveur.attendre_la_fin();
  });
  net::HttpClient client(court(net::service_profile()));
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
    ServeurBrut ephemere([](int, ServeurBrut&) {});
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
    serveur_ = new EnFond<httplib::Server>();
    httplib::Server& s = serveur_->serveur;
    routes_de_redirection(s);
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
    serveur_->lancer();
  }
  static void TearDownTestSuite() { delete serveur_; }

  static std::string url(std::string_view chemin) { return "http://127.0.0.1:" + std::to_string(serveur_->port) + std::string(chemin); }

  static inline EnFond<httplib::Server>* serveur_ = nullptr;
  static inline const std::string gros_ = corps_de_test(5 * 1024 * 1024 + 123);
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
    ASSERT_TRUE(reponse) << c.chemin;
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

class ClientHttps : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dossier_ = new TempFolder();
    const std::string commande =
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj /CN=127.0.0.1"
        " -addext subjectAltName=IP:127.0.0.1,DNS:localhost -keyout '" +
        (*dossier_ / "cle.pem").string() + "' -out '" + (*dossier_ / "cert.pem").string() + "' 2>/dev/null";
    ASSERT_EQ(std::system(commande.c_str()), 0) << "openssl est nécessaire pour ce test";
    racine_ = vmr_tests::read_file(*dossier_ / "cert.pem");

    clair_ = new EnFond<httplib::Server>();
    clair_->serveur.Get("/fin", [](const httplib::Request&, httplib::Response& r) {
      ++visites_en_clair_;
      r.set_content("en clair", "text/plain");
    });
    clair_->lancer();

    tls_ = new EnFond<httplib::SSLServer>((*dossier_ / "cert.pem").c_str(), (*dossier_ / "cle.pem").c_str());
    ASSERT_TRUE(tls_->serveur.is_valid());
    routes_de_redirection(tls_->serveur);
    tls_->serveur.Get("/texte", [](const httplib::Request&, httplib::Response& r) { r.set_content("bonjour", "text/plain"); });
    tls_->serveur.Get("/vers-http", [](const httplib::Request&, httplib::Response& r) {
      r.set_redirect("http://127.0.0.1:" + std::to_string(clair_->port) + "/fin");
    });
    tls_->lancer();
  }
  static void TearDownTestSuite() {
    delete tls_;
    delete clair_;
    delete dossier_;
  }

  static std::string url(std::string_view chemin) { return "https://127.0.0.1:" + std::to_string(tls_->port) + std::string(chemin); }
  static net::ClientProfile avec_racine(net::ClientProfile profil) {
    profil.test_root_certificates = racine_;
    return profil;
  }

  static inline TempFolder* dossier_ = nullptr;
  static inline std::string racine_;
  static inline EnFond<httplib::Server>* clair_ = nullptr;
  static inline EnFond<httplib::SSLServer>* tls_ = nullptr;
  static inline std::atomic<int> visites_en_clair_{0};
};

TEST_F(ClientHttps, SelfSignedCertificateIsRefusedByTheBuiltInList) {
  for (const auto& profil : {net::website_profile(), net::service_profile()}) {
    net::HttpClient client(profil);
    auto refuse = client.send(net::get_request(url("/texte")));
    ASSERT_FALSE(refuse);
    EXPECT_FALSE(refuse.error().status);
    EXPECT_NE(refuse.error().text.find("certificate"), std::string::npos) << refuse.error().text;
  }
  // The same server is reached once its certificate is the trusted root.
  net::HttpClient confiant(avec_racine(net::website_profile()));
  auto accepte = confiant.send(net::get_request(url("/texte")));
  ASSERT_TRUE(accepte) << accepte.error().text;
  EXPECT_EQ(accepte->read_text(100).value_or(""), "bonjour");
}

TEST_F(ClientHttps, WebsiteClientFollowsThreeRedirectsAndNoMore) {
  net::HttpClient client(avec_racine(net::website_profile()));
  auto trois = client.send(net::get_request(url("/r/3")));
  ASSERT_TRUE(trois) << trois.error().text;
  EXPECT_EQ(trois->read_text(100).value_or(""), "fin");
  auto quatre = client.send(net::get_request(url("/r/4")));
  ASSERT_FALSE(quatre);
  EXPECT_FALSE(quatre.error().status);
  EXPECT_NE(quatre.error().text.find("redirect"), std::string::npos) << quatre.error().text;
}

TEST_F(ClientHttps, WebsiteClientRefusesPlainHttp) {
  net::HttpClient client(avec_racine(net::website_profile()));
  auto redirige = client.send(net::get_request(url("/vers-http")));
  ASSERT_FALSE(redirige);
  EXPECT_FALSE(redirige.error().status);
  EXPECT_NE(redirige.error().text.find("http"), std::string::npos) << redirige.error().text;
  auto direct = client.send(net::get_request("http://127.0.0.1:" + std::to_string(clair_->port) + "/fin"));
  ASSERT_FALSE(direct);
  EXPECT_EQ(visites_en_clair_.load(), 0);

  // Nor does the service client go down from https to plain http: a 307
  // would otherwise resend a sign-in body in the clear to any host.
  net::HttpClient service(avec_racine(net::service_profile()));
  auto suivi = service.send(net::get_request(url("/vers-http")));
  ASSERT_FALSE(suivi);
  EXPECT_FALSE(suivi.error().status);
  auto poste = service.send(net::post_json_request(url("/vers-http"), R"({"motDePasse":"x"})"));
  ASSERT_FALSE(poste);
  EXPECT_EQ(visites_en_clair_.load(), 0);
  // A plain http start (allowed towards localhost only) is served as before.
  auto local = service.send(net::get_request("http://127.0.0.1:" + std::to_string(clair_->port) + "/fin"));
  ASSERT_TRUE(local) << local.error().text;
  EXPECT_EQ(visites_en_clair_.load(), 1);
}
