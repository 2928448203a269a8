/*
 * Picks the interface language from a configured code, falling back on the user's display
 * language. At start-up, the choice is stored as the current setting and then logged.
 */
#include "interface/langue_choix.hpp"

#include "commun/utf8.hpp"
#include "journal/journal.hpp"
#include "plateforme/plateforme.hpp"

namespace interface {

commun::Langue decide_language(const std::optional<std::string>& configured, bool display_language_is_french) {
  if (configured) {
    std::string lower = commun::ascii_lower(*configured);
    // Only the part before the first '-', '_' or '.' counts, so "EN.utf8" gives "en". Without a
    // separator the whole lowercased code is compared.
    std::string first = lower.substr(0, lower.find_first_of("-_."));
    if (first == "fr") return commun::Langue::fr;
    if (first == "en") return commun::Langue::en;
  }
  // An empty or unknown code falls through to the display language, the same as no code at all.
  return display_language_is_french ? commun::Langue::fr : commun::Langue::en;
}

commun::Langue decide_language_at_start(const std::optional<std::string>& configured) {
  commun::Langue language = decide_language(configured, plateforme::user_language_is_french());
  // Set before logging, so text picked after this already uses the chosen language.
  commun::set_language(language);
  journal::log_line(commun::fill("langue : {}", commun::language_code(language)));
  return language;
}

}  // namespace interface
