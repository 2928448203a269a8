#pragma once
// Inner parts of the local services, kept free of the HTTP server library:
// each route builds a Reponse, and serveur.cpp alone puts it on the wire.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace services_locaux::detail {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

struct Reponse {
  int statut = 200;
  std::string type = "application/json; charset=utf-8";
  std::string corps;
  // A body read from a file instead of `corps`: [debut, debut + longueur).
  std::optional<fs::path> fichier;
  std::uint64_t debut = 0;
  std::uint64_t longueur = 0;
  std::vector<std::pair<std::string, std::string>> entetes;

  std::uint64_t taille_corps() const { return fichier ? longueur : corps.size(); }
};

Reponse reponse_json(int statut, const Json& corps);

enum class Langue { fr, en };
// `en` when the first language asked for is English, `fr` otherwise.
Langue langue_demandee(std::string_view accept_language);
// {"erreur": text} in the language asked for.
Reponse erreur(int statut, Langue langue, std::string_view fr, std::string_view en);

// "YYYY-MM-DDTHH:MM:SSZ".
std::string horodatage_utc(std::int64_t secondes);
std::int64_t maintenant_unix();

// ---- Misbehaviour -----------------------------------------------------------

struct Regle {
  std::string chemin;
  std::optional<std::string> methode;
  std::optional<std::uint64_t> fois;
  std::optional<int> statut;
  std::string corps;
  std::chrono::milliseconds delai{0};
  std::optional<std::uint64_t> bloquer_apres;
  std::optional<std::chrono::milliseconds> bloquer_pendant;
  std::optional<std::uint64_t> couper_apres;
  std::optional<std::uint64_t> octets_par_seconde;
  bool ignorer_range = false;
  bool content_range_faux = false;
  bool forcer_416 = false;
};

std::expected<std::vector<Regle>, std::string> lire_scenario(const Json& scenario);

class Scenario {
 public:
  void remplacer(std::vector<Regle> regles);
  // The rule for this request, counted against its `fois`.
  std::optional<Regle> prendre(std::string_view methode, std::string_view cible);

 private:
  std::mutex mutex_;
  std::vector<Regle> regles_;
};

// ---- Files ------------------------------------------------------------------

// The regular file `relatif` names below `racine`, or nothing when the name
// leaves the folder (.., absolute, symbolic link outside) or names no file.
std::optional<fs::path> fichier_sous(const fs::path& racine, std::string_view relatif);

// A file answer: whole (200), one range (206), or 416, following the Range
// header and the rule's Range misbehaviour.
Reponse servir_fichier(const fs::path& racine, std::string_view relatif, std::optional<std::string_view> range,
                       const Regle* regle);

// ---- Accounts and status ----------------------------------------------------

class Comptes {
 public:
  explicit Comptes(fs::path dossier);
  Reponse connexion(std::string_view corps, Langue langue);
  Reponse inventaire(std::optional<std::string_view> authorization, Langue langue);

 private:
  struct Jeton {
    std::string pseudo;
    std::int64_t expiration;
  };
  fs::path dossier_;
  std::mutex mutex_;
  std::map<std::string, Jeton, std::less<>> jetons_;
};

// DIR/etat.json as it is now; a document without maintenance when absent.
Reponse etat(const fs::path& dossier, Langue langue);

// ---- Website ----------------------------------------------------------------

// One WordPress REST request (`rest_route` and the other query parameters),
// answered from DIR/site/site.json. `base` is the site address the client used.
Reponse site_rest(const fs::path& dossier_site, std::string_view base,
                  const std::multimap<std::string, std::string>& parametres);
// The page of a post link (/YYYY/MM/DD/slug/) or the site's home, as HTML.
Reponse site_page(const fs::path& dossier_site, std::string_view base, std::string_view chemin);

}  // namespace services_locaux::detail
