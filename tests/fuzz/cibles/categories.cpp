// The website's categories answer.
#include "actus/actus.hpp"
#include "fuzz/cible.hpp"

VMR_CIBLE(text) {
  if (auto categories = actus::read_categories(text)) {
    for (auto language : {commun::Langue::fr, commun::Langue::en}) {
      // Queries are built only from categories that categories_for_language keeps, for French and
      // English.
      if (auto kept = actus::categories_for_language(*categories, language)) (void)actus::posts_query(*kept);
    }
  }
}
