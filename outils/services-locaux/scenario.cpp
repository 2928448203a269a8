#include <algorithm>
#include <cctype>

#include "interne.hpp"

namespace services_locaux::detail {

namespace {

std::expected<std::uint64_t, std::string> entier(const Json& valeur, std::string_view cle) {
  if (!valeur.is_number_unsigned()) return std::unexpected("« " + std::string(cle) + " » doit être un entier positif ou nul");
  return valeur.get<std::uint64_t>();
}

std::expected<Regle, std::string> lire_regle(const Json& objet) {
  if (!objet.is_object()) return std::unexpected(std::string("une règle doit être un objet"));
  Regle regle;
  bool a_chemin = false;
  for (const auto& [cle, valeur] : objet.items()) {
    auto booleen = [&](bool& cible) -> std::expected<void, std::string> {
      if (!valeur.is_boolean()) return std::unexpected("« " + cle + " » doit être un booléen");
      cible = valeur.get<bool>();
      return {};
    };
    std::expected<void, std::string> lu;
    if (cle == "chemin") {
      if (!valeur.is_string()) return std::unexpected(std::string("« chemin » doit être un texte"));
      regle.chemin = valeur.get<std::string>();
      a_chemin = true;
    } else if (cle == "methode") {
      if (!valeur.is_string()) return std::unexpected(std::string("« methode » doit être un texte"));
      std::string methode = valeur.get<std::string>();
      std::ranges::transform(methode, methode.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
      regle.methode = methode;
    } else if (cle == "corps") {
      if (!valeur.is_string()) return std::unexpected(std::string("« corps » doit être un texte"));
      regle.corps = valeur.get<std::string>();
    } else if (cle == "ignorerRange") {
      lu = booleen(regle.ignorer_range);
    } else if (cle == "contentRangeFaux") {
      lu = booleen(regle.content_range_faux);
    } else if (cle == "forcer416") {
      lu = booleen(regle.forcer_416);
    } else if (cle == "sansLongueur") {
      lu = booleen(regle.sans_longueur);
    } else {
      auto nombre = entier(valeur, cle);
      if (!nombre) return std::unexpected(nombre.error());
      if (cle == "fois") {
        regle.fois = *nombre;
      } else if (cle == "statut") {
        if (*nombre < 100 || *nombre > 599) return std::unexpected(std::string("« statut » doit être entre 100 et 599"));
        regle.statut = static_cast<int>(*nombre);
      } else if (cle == "delaiMs") {
        regle.delai = std::chrono::milliseconds(*nombre);
      } else if (cle == "bloquerApresOctets") {
        regle.bloquer_apres = *nombre;
      } else if (cle == "bloquerMs") {
        regle.bloquer_pendant = std::chrono::milliseconds(*nombre);
      } else if (cle == "corpsGenere") {
        regle.corps_genere = *nombre;
      } else if (cle == "couperApresOctets") {
        regle.couper_apres = *nombre;
      } else if (cle == "octetsParSeconde") {
        if (*nombre == 0) return std::unexpected(std::string("« octetsParSeconde » doit être positif"));
        regle.octets_par_seconde = *nombre;
      } else {
        return std::unexpected("clé inconnue « " + cle + " »");
      }
    }
    if (!lu) return std::unexpected(lu.error());
  }
  if (!a_chemin) return std::unexpected(std::string("« chemin » manque"));
  return regle;
}

}  // namespace

std::expected<std::vector<Regle>, std::string> lire_scenario(const Json& scenario) {
  if (!scenario.is_object()) return std::unexpected(std::string("le scénario doit être un objet"));
  std::vector<Regle> regles;
  for (const auto& [cle, valeur] : scenario.items()) {
    if (cle != "regles") return std::unexpected("clé inconnue « " + cle + " »");
    if (!valeur.is_array()) return std::unexpected(std::string("« regles » doit être une liste"));
    for (const auto& objet : valeur) {
      auto regle = lire_regle(objet);
      if (!regle) return std::unexpected("règle " + std::to_string(regles.size() + 1) + " : " + regle.error());
      regles.push_back(std::move(*regle));
    }
  }
  return regles;
}

void Scenario::remplacer(std::vector<Regle> regles) {
  std::lock_guard verrou(mutex_);
  regles_ = std::move(regles);
}

std::optional<Regle> Scenario::prendre(std::string_view methode, std::string_view cible) {
  std::lock_guard verrou(mutex_);
  for (Regle& regle : regles_) {
    if (!cible.starts_with(regle.chemin)) continue;
    if (regle.methode && *regle.methode != methode) continue;
    if (regle.fois) {
      if (*regle.fois == 0) continue;
      --*regle.fois;
    }
    return regle;
  }
  return std::nullopt;
}

}  // namespace services_locaux::detail
