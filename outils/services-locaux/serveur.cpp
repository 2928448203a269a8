// The HTTP side of the local services: routing, misbehaviour on the wire, and
// the server's life. The only file that includes the HTTP server library.
#include <httplib.h>

#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <thread>

#include "interne.hpp"
#include "plateforme/plateforme.hpp"
#include "services_locaux.hpp"

namespace services_locaux {

namespace detail {
// The listening socket's options, one file per system (socket_*.cpp).
void options_socket_ecoute(::socket_t socket);
}  // namespace detail

using namespace detail;

namespace {

constexpr std::size_t morceau_max = 64 * 1024;

// Host as the client wrote it, when it is a plain host[:port].
std::optional<std::string> hote_demande(const httplib::Request& requete) {
  std::string hote = requete.get_header_value("Host");
  if (hote.empty() || hote.size() > 255) return std::nullopt;
  for (char c : hote) {
    bool permis = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
                  c == ':' || c == '[' || c == ']';
    if (!permis) return std::nullopt;
  }
  return hote;
}

}  // namespace

struct Server::Impl {
  Options options;
  httplib::Server http;
  std::thread ecoute;
  int port = 0;
  Scenario scenario;
  Comptes comptes;

  mutable std::mutex mutex_compteurs;
  std::map<std::string, std::size_t, std::less<>> compteurs;

  std::mutex mutex_arret;
  std::condition_variable arret_cv;
  bool arret = false;

  explicit Impl(Options o) : options(std::move(o)), comptes(options.folder) {}

  // Waits for `duree`, or less when the server stops: false in that case.
  bool attendre(std::chrono::milliseconds duree) {
    std::unique_lock verrou(mutex_arret);
    return !arret_cv.wait_for(verrou, duree, [&] { return arret; });
  }
  void attendre_arret() {
    std::unique_lock verrou(mutex_arret);
    arret_cv.wait(verrou, [&] { return arret; });
  }

  void traiter(const httplib::Request& requete, httplib::Response& reponse);
  Reponse router(const httplib::Request& requete, const Regle* regle);
  void administrer(const httplib::Request& requete, httplib::Response& reponse);
  void ecrire(Reponse contenu, std::optional<Regle> regle, httplib::Response& reponse);
  void envoyer_genere(const Regle& regle, httplib::Response& reponse);
};

void Server::Impl::envoyer_genere(const Regle& regle, httplib::Response& reponse) {
  reponse.status = regle.statut.value_or(200);
  const std::uint64_t taille = *regle.corps_genere;
  auto morceau_genere = [taille](std::uint64_t deja, httplib::DataSink& sink) {
    std::vector<char> tampon(static_cast<std::size_t>(std::min<std::uint64_t>(taille - deja, morceau_max)));
    for (std::size_t i = 0; i < tampon.size(); ++i) tampon[i] = static_cast<char>(generated_byte(deja + i));
    return sink.write(tampon.data(), tampon.size());
  };
  if (regle.sans_longueur) {
    // Closing the connection ends the body (HTTP/1.0 style).
    reponse.set_header("Connection", "close");
    auto envoye = std::make_shared<std::uint64_t>(0);
    reponse.set_content_provider("application/octet-stream",
                                 [taille, envoye, morceau_genere](std::size_t, httplib::DataSink& sink) {
                                   if (*envoye >= taille) {
                                     sink.done();
                                     return true;
                                   }
                                   const std::uint64_t avant = *envoye;
                                   *envoye += std::min<std::uint64_t>(taille - avant, morceau_max);
                                   return morceau_genere(avant, sink);
                                 });
    return;
  }
  reponse.set_content_provider(static_cast<std::size_t>(taille), "application/octet-stream",
                               [morceau_genere](std::size_t deja, std::size_t, httplib::DataSink& sink) {
                                 return morceau_genere(deja, sink);
                               });
}

void Server::Impl::traiter(const httplib::Request& requete, httplib::Response& reponse) {
  // Range is answered by the routes themselves, with its misbehaviours; the
  // library would otherwise cut the body a second time. The request object
  // is the server's own non-const one, handed over as const.
  const_cast<httplib::Request&>(requete).ranges.clear();
  {
    std::lock_guard verrou(mutex_compteurs);
    ++compteurs[requete.path];
  }
  if (requete.path == "/admin/scenario") {
    administrer(requete, reponse);
    return;
  }
  std::optional<Regle> regle = scenario.prendre(requete.method, requete.target);
  if (regle && regle->delai.count() > 0 && !attendre(regle->delai)) {
    reponse.status = 503;
    return;
  }
  if (regle && regle->corps_genere) {
    envoyer_genere(*regle, reponse);
    return;
  }
  Reponse contenu;
  if (regle && regle->statut) {
    contenu.statut = *regle->statut;
    contenu.corps = regle->corps;
    bool json = !regle->corps.empty() && Json::accept(regle->corps);
    contenu.type = json ? "application/json; charset=utf-8" : "text/plain; charset=utf-8";
  } else {
    contenu = router(requete, regle ? &*regle : nullptr);
  }
  ecrire(std::move(contenu), std::move(regle), reponse);
}

Reponse Server::Impl::router(const httplib::Request& requete, const Regle* regle) {
  const std::string& chemin = requete.path;
  const Langue langue = langue_demandee(requete.get_header_value("Accept-Language"));
  const bool lecture = requete.method == "GET" || requete.method == "HEAD";
  std::optional<std::string> range;
  if (requete.has_header("Range")) range = requete.get_header_value("Range");
  auto non_permise = [&](const char* permises) {
    Reponse refus = reponse_json(405, Json{{"erreur", "méthode non permise"}});
    refus.entetes.emplace_back("Allow", permises);
    return refus;
  };

  if (chemin.starts_with("/maj/")) {
    if (!lecture) return non_permise("GET, HEAD");
    return servir_fichier(options.folder / "maj", std::string_view(chemin).substr(5), range, regle);
  }
  if (chemin.starts_with("/site/images/")) {
    if (!lecture) return non_permise("GET, HEAD");
    return servir_fichier(options.folder / "site" / "images", std::string_view(chemin).substr(13), range, regle);
  }
  if (chemin == "/api/comptes/connexion") {
    if (requete.method != "POST") return non_permise("POST");
    return comptes.connexion(requete.body, langue);
  }
  if (chemin == "/api/compte/inventaire") {
    if (!lecture) return non_permise("GET, HEAD");
    std::optional<std::string> autorisation;
    if (requete.has_header("Authorization")) autorisation = requete.get_header_value("Authorization");
    return comptes.inventaire(autorisation, langue);
  }
  if (chemin == "/api/etat") {
    if (!lecture) return non_permise("GET, HEAD");
    return etat(options.folder, langue);
  }
  if (lecture && !chemin.starts_with("/api/") && !chemin.starts_with("/maj/")) {
    // The website: links are built on the address the client used.
    auto hote = hote_demande(requete);
    const std::string base_site = hote ? "http://" + *hote : "http://127.0.0.1:" + std::to_string(port);
    if ((chemin == "/" || chemin == "/index.php") && requete.has_param("rest_route")) {
      return site_rest(options.folder / "site", base_site, requete.params);
    }
    return site_page(options.folder / "site", base_site, chemin);
  }
  return reponse_json(404, Json{{"erreur", "introuvable"}});
}

void Server::Impl::administrer(const httplib::Request& requete, httplib::Response& reponse) {
  if (requete.remote_addr != "127.0.0.1" && requete.remote_addr != "::1") {
    reponse.status = 403;
    return;
  }
  if (requete.method != "POST") {
    reponse.status = 405;
    reponse.set_header("Allow", "POST");
    return;
  }
  Json document = Json::parse(requete.body, nullptr, false);
  auto regles = document.is_discarded() ? std::unexpected(std::string("JSON invalide")) : lire_scenario(document);
  if (!regles) {
    reponse.status = 400;
    reponse.set_content(Json{{"erreur", regles.error()}}.dump(), "application/json; charset=utf-8");
    return;
  }
  scenario.remplacer(std::move(*regles));
  reponse.status = 204;
}

void Server::Impl::ecrire(Reponse contenu, std::optional<Regle> regle, httplib::Response& reponse) {
  reponse.status = contenu.statut;
  for (const auto& [nom, valeur] : contenu.entetes) reponse.set_header(nom, valeur);
  const std::uint64_t taille = contenu.taille_corps();
  if (taille == 0) {
    reponse.set_content("", contenu.type);
    return;
  }

  struct Envoi {
    Reponse contenu;
    std::optional<Regle> regle;
    std::ifstream fichier;
    bool blocage_passe = false;
    std::vector<char> tampon;
  };
  auto envoi = std::make_shared<Envoi>();
  envoi->contenu = std::move(contenu);
  envoi->regle = std::move(regle);
  const std::string type = envoi->contenu.type;

  reponse.set_content_provider(
      static_cast<std::size_t>(taille), type,
      [this, envoi](std::size_t deja, std::size_t reste, httplib::DataSink& sink) -> bool {
        const Regle* regle = envoi->regle ? &*envoi->regle : nullptr;
        std::size_t morceau = std::min(reste, morceau_max);
        if (regle != nullptr) {
          if (regle->couper_apres) {
            if (deja >= *regle->couper_apres) return false;  // the library closes the connection
            morceau = std::min<std::size_t>(morceau, *regle->couper_apres - deja);
          }
          if (regle->bloquer_apres && !envoi->blocage_passe) {
            if (deja >= *regle->bloquer_apres) {
              envoi->blocage_passe = true;
              if (!regle->bloquer_pendant) {
                attendre_arret();
                return false;
              }
              if (!attendre(*regle->bloquer_pendant)) return false;
            } else {
              morceau = std::min<std::size_t>(morceau, *regle->bloquer_apres - deja);
            }
          }
          if (regle->octets_par_seconde) {
            morceau = std::min<std::size_t>(morceau, std::max<std::uint64_t>(1, *regle->octets_par_seconde / 10));
          }
        }
        const Reponse& contenu = envoi->contenu;
        const char* donnees = nullptr;
        if (contenu.fichier) {
          if (!envoi->fichier.is_open()) {
            envoi->fichier.open(*contenu.fichier, std::ios::binary);
            if (!envoi->fichier) return false;
          }
          envoi->tampon.resize(morceau);
          envoi->fichier.seekg(static_cast<std::streamoff>(contenu.debut + deja));
          envoi->fichier.read(envoi->tampon.data(), static_cast<std::streamsize>(morceau));
          if (static_cast<std::size_t>(envoi->fichier.gcount()) != morceau) return false;
          donnees = envoi->tampon.data();
        } else {
          donnees = contenu.corps.data() + deja;
        }
        if (!sink.write(donnees, morceau)) return false;
        if (regle != nullptr && regle->octets_par_seconde) {
          auto pause = std::chrono::milliseconds(morceau * 1000 / *regle->octets_par_seconde);
          if (!attendre(pause)) return false;
        }
        return true;
      });
}

Server::Server(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Server::~Server() {
  {
    std::lock_guard verrou(impl_->mutex_arret);
    impl_->arret = true;
  }
  impl_->arret_cv.notify_all();
  impl_->http.stop();
  if (impl_->ecoute.joinable()) impl_->ecoute.join();
}

std::expected<std::unique_ptr<Server>, std::string> Server::start(const Options& options) {
  std::error_code erreur;
  if (!std::filesystem::is_directory(options.folder, erreur)) {
    return std::unexpected("dossier introuvable : " + plateforme::path_to_utf8(options.folder));
  }
  auto impl = std::make_unique<Impl>(options);
  if (options.scenario) {
    std::ifstream entree(*options.scenario, std::ios::binary);
    if (!entree) return std::unexpected("scénario illisible : " + plateforme::path_to_utf8(*options.scenario));
    std::string texte{std::istreambuf_iterator<char>(entree), std::istreambuf_iterator<char>()};
    Json document = Json::parse(texte, nullptr, false);
    if (document.is_discarded()) return std::unexpected("scénario : JSON invalide");
    auto regles = lire_scenario(document);
    if (!regles) return std::unexpected("scénario : " + regles.error());
    impl->scenario.remplacer(std::move(*regles));
  }

  httplib::Server& http = impl->http;
  // Stalled answers hold a thread each; leave room for them.
  http.new_task_queue = [] { return new httplib::ThreadPool(16); };
  http.set_keep_alive_timeout(2);
  http.set_write_timeout(30, 0);
  http.set_payload_max_length(1024 * 1024);
  // The library's default shares the port (SO_REUSEPORT) with any other
  // server bound to it; a second instance must fail instead.
  http.set_socket_options(detail::options_socket_ecoute);
  auto gestion = [p = impl.get()](const httplib::Request& requete, httplib::Response& reponse) {
    p->traiter(requete, reponse);
  };
  http.Get(".*", gestion);
  http.Post(".*", gestion);

  const int port = options.port == 0 ? http.bind_to_any_port("127.0.0.1")
                                     : (http.bind_to_port("127.0.0.1", options.port) ? options.port : -1);
  if (port <= 0) return std::unexpected("écoute impossible sur 127.0.0.1:" + std::to_string(options.port));
  impl->port = port;
  impl->ecoute = std::thread([p = impl.get()] { p->http.listen_after_bind(); });
  // stop() only reaches a server whose loop has started.
  for (int essai = 0; essai < 5000 && !http.is_running(); ++essai) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return std::unique_ptr<Server>(new Server(std::move(impl)));
}

int Server::port() const { return impl_->port; }

std::string Server::base() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }

void Server::set_scenario(const nlohmann::ordered_json& scenario) {
  auto regles = lire_scenario(scenario);
  if (!regles) {
    std::fprintf(stderr, "services locaux : scénario refusé : %s\n", regles.error().c_str());
    impl_->scenario.remplacer({});
    return;
  }
  impl_->scenario.remplacer(std::move(*regles));
}

std::size_t Server::request_count(std::string_view chemin) const {
  std::lock_guard verrou(impl_->mutex_compteurs);
  auto it = impl_->compteurs.find(chemin);
  return it == impl_->compteurs.end() ? 0 : it->second;
}

}  // namespace services_locaux
