// Account and status services. Accounts are read from comptes.json at each
// request, so a test may accept or refuse an account while tokens are live.
#include <fstream>
#include <iterator>

#include "commun/utf8.hpp"
#include "interne.hpp"
#include "plateforme/plateforme.hpp"
#include "services_locaux.hpp"

namespace services_locaux::detail {

namespace {

struct Compte {
  std::string pseudo;
  std::string mot_de_passe;
  std::string etat;  // accepte, attente, refuse
};

struct Registre {
  std::vector<Compte> comptes;
  std::int64_t duree_jeton = 24 * 3600;
};

std::optional<std::string> lire_fichier(const fs::path& chemin) {
  std::ifstream entree(chemin, std::ios::binary);
  if (!entree) return std::nullopt;
  std::string texte{std::istreambuf_iterator<char>(entree), std::istreambuf_iterator<char>()};
  if (entree.bad()) return std::nullopt;
  return texte;
}

Registre registre_demo() {
  const std::string mot(demo_password);
  return {{{"demo", mot, "accepte"}, {"attente", mot, "attente"}, {"refuse", mot, "refuse"}}};
}

std::expected<Registre, std::string> lire_registre(const fs::path& dossier) {
  const fs::path chemin = dossier / "comptes.json";
  std::error_code absent;
  if (!fs::exists(chemin, absent)) return registre_demo();
  auto texte = lire_fichier(chemin);
  if (!texte) return std::unexpected(std::string("comptes.json illisible"));
  Json document = Json::parse(*texte, nullptr, false);
  if (document.is_discarded() || !document.is_object()) return std::unexpected(std::string("comptes.json : JSON invalide"));
  Registre registre;
  if (auto duree = document.find("dureeJetonSecondes"); duree != document.end()) {
    if (!duree->is_number_integer()) return std::unexpected(std::string("comptes.json : dureeJetonSecondes entier attendu"));
    registre.duree_jeton = duree->get<std::int64_t>();
  }
  auto liste = document.find("comptes");
  if (liste == document.end() || !liste->is_array()) return std::unexpected(std::string("comptes.json : liste « comptes » attendue"));
  for (const Json& element : *liste) {
    if (!element.is_object()) return std::unexpected(std::string("comptes.json : compte qui n'est pas un objet"));
    auto texte_de = [&](const char* cle, std::string defaut) -> std::optional<std::string> {
      auto it = element.find(cle);
      if (it == element.end()) return defaut;
      if (!it->is_string()) return std::nullopt;
      return it->get<std::string>();
    };
    auto pseudo = texte_de("pseudo", "");
    auto mot = texte_de("motDePasse", "");
    auto etat = texte_de("etat", "accepte");
    if (!pseudo || !mot || !etat || pseudo->empty() || (*etat != "accepte" && *etat != "attente" && *etat != "refuse")) {
      return std::unexpected(std::string("comptes.json : compte mal formé"));
    }
    registre.comptes.push_back({*pseudo, *mot, *etat});
  }
  return registre;
}

bool egaux_en_temps_constant(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  return difference == 0;
}

const Compte* trouver(const Registre& registre, std::string_view pseudo) {
  const std::string cherche = commun::ascii_lower(pseudo);
  for (const Compte& compte : registre.comptes) {
    if (commun::ascii_lower(compte.pseudo) == cherche) return &compte;
  }
  return nullptr;
}

std::optional<std::string> nouveau_jeton() {
  unsigned char octets[32];
  if (!plateforme::random_bytes(octets)) return std::nullopt;
  static constexpr char chiffres[] = "0123456789abcdef";
  std::string jeton;
  for (unsigned char octet : octets) {
    jeton += chiffres[octet >> 4];
    jeton += chiffres[octet & 0x0F];
  }
  return jeton;
}

Reponse indisponible(Langue langue, const std::string& raison) {
  std::fprintf(stderr, "services locaux : %s\n", raison.c_str());
  return erreur(500, langue, "Service des comptes indisponible.", "Account service unavailable.");
}

// 403 with the account's reason, or nothing for an accepted account.
std::optional<Reponse> refus_du_compte(const Compte& compte, Langue langue) {
  if (compte.etat == "attente") {
    return reponse_json(403, Json{{"code", "compteEnAttente"},
                                  {"erreur", langue == Langue::en ? "Your account is on the waiting list."
                                                                  : "Votre compte est en liste d'attente."}});
  }
  if (compte.etat == "refuse") {
    return reponse_json(403, Json{{"code", "compteRefuse"},
                                  {"erreur", langue == Langue::en ? "This account was not accepted."
                                                                  : "Ce compte n'a pas été accepté."}});
  }
  return std::nullopt;
}

Reponse session_expiree(Langue langue) {
  return erreur(401, langue, "Session expirée : reconnectez-vous.", "Session expired: please sign in again.");
}

}  // namespace

Comptes::Comptes(fs::path dossier) : dossier_(std::move(dossier)) {}

Reponse Comptes::connexion(std::string_view corps, Langue langue) {
  Json demande = Json::parse(corps, nullptr, false);
  auto pseudo = demande.is_object() ? demande.find("pseudo") : demande.end();
  auto mot = demande.is_object() ? demande.find("motDePasse") : demande.end();
  if (!demande.is_object() || pseudo == demande.end() || mot == demande.end() || !pseudo->is_string() ||
      !mot->is_string()) {
    return erreur(400, langue, "Demande de connexion invalide.", "Invalid sign-in request.");
  }
  auto registre = lire_registre(dossier_);
  if (!registre) return indisponible(langue, registre.error());

  const Compte* compte = trouver(*registre, pseudo->get<std::string>());
  if (compte == nullptr || !egaux_en_temps_constant(mot->get<std::string>(), compte->mot_de_passe)) {
    return erreur(401, langue, "Pseudo ou mot de passe incorrect.", "Incorrect username or password.");
  }
  if (auto refus = refus_du_compte(*compte, langue)) return *refus;

  auto jeton = nouveau_jeton();
  if (!jeton) return indisponible(langue, "tirage aléatoire impossible");
  const std::int64_t expiration = maintenant_unix() + registre->duree_jeton;
  {
    std::lock_guard verrou(mutex_);
    jetons_[*jeton] = Jeton{compte->pseudo, expiration};
  }
  return reponse_json(200, Json{{"pseudo", compte->pseudo}, {"jeton", *jeton}, {"expiration", horodatage_utc(expiration)}});
}

Reponse Comptes::inventaire(std::optional<std::string_view> authorization, Langue langue) {
  if (!authorization || !commun::starts_with_ascii_ci(*authorization, "Bearer ")) return session_expiree(langue);
  std::string jeton = commun::trim(authorization->substr(7));
  std::optional<Jeton> trouve;
  {
    std::lock_guard verrou(mutex_);
    if (auto it = jetons_.find(jeton); it != jetons_.end()) trouve = it->second;
  }
  if (!trouve || trouve->expiration <= maintenant_unix()) return session_expiree(langue);
  auto registre = lire_registre(dossier_);
  if (!registre) return indisponible(langue, registre.error());
  const Compte* compte = trouver(*registre, trouve->pseudo);
  if (compte == nullptr) return session_expiree(langue);
  if (auto refus = refus_du_compte(*compte, langue)) return *refus;
  return reponse_json(200, Json{{"pseudo", compte->pseudo}, {"objets", Json::array()}});
}

Reponse etat(const fs::path& dossier, Langue langue) {
  const fs::path chemin = dossier / "etat.json";
  std::error_code absent;
  if (!fs::exists(chemin, absent)) return reponse_json(200, Json{{"maintenance", nullptr}, {"communaute", nullptr}});
  auto texte = lire_fichier(chemin);
  if (!texte) return reponse_json(500, Json{{"erreur", "etat.json illisible"}});
  Reponse reponse;
  reponse.corps = std::move(*texte);
  // A message given as {"fr": …, "en": …} is answered in the language asked
  // for; any other file is served exactly as it is.
  Json document = Json::parse(reponse.corps, nullptr, false);
  if (document.is_object() && document.contains("maintenance") && document["maintenance"].is_object()) {
    Json& maintenance = document["maintenance"];
    if (auto message = maintenance.find("message"); message != maintenance.end() && message->is_object()) {
      const char* code = langue == Langue::en ? "en" : "fr";
      if (message->contains(code) && (*message)[code].is_string()) {
        *message = (*message)[code];
        reponse.corps = document.dump();
      }
    }
  }
  return reponse;
}

}  // namespace services_locaux::detail
