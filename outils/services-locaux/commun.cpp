#include <chrono>

#include "interne.hpp"
#include "journal/journal.hpp"

namespace services_locaux::detail {

Reponse reponse_json(int statut, const Json& corps) {
  Reponse reponse;
  reponse.statut = statut;
  reponse.corps = corps.dump();
  return reponse;
}

Langue langue_demandee(std::string_view accept_language) {
  std::size_t debut = accept_language.find_first_not_of(" \t");
  if (debut == std::string_view::npos) return Langue::fr;
  std::string_view premiere = accept_language.substr(debut, 2);
  bool anglais = premiere.size() == 2 && (premiere[0] == 'e' || premiere[0] == 'E') &&
                 (premiere[1] == 'n' || premiere[1] == 'N');
  return anglais ? Langue::en : Langue::fr;
}

Reponse erreur(int statut, Langue langue, std::string_view fr, std::string_view en) {
  return reponse_json(statut, Json{{"erreur", langue == Langue::en ? en : fr}});
}

std::string horodatage_utc(std::int64_t secondes) {
  std::string texte = journal::format_timestamp(secondes);
  texte[10] = 'T';
  return texte + 'Z';
}

std::int64_t maintenant_unix() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace services_locaux::detail
