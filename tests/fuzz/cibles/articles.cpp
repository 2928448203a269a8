// The website's posts answer, turned into articles.
#include "actus/actus.hpp"
#include "actus/nettoyage.hpp"
#include "fuzz/cible.hpp"

VMR_CIBLE(text) {
  static const std::vector<actus::Category> categories{
      {5, "notes-de-mise-a-jour", "Notes de mise à jour"}, {7, "actualites", "Actualités"}, {9, "patch-notes", "Patch notes"}};
  auto posts = actus::read_posts(text);
  if (!posts) return;
  for (auto language : {commun::Langue::fr, commun::Langue::en}) {
    auto articles = actus::articles_from_posts(*posts, categories, language, actus::production_site());
    // Articles go to the cache: what is written must read back.
    if (!articles.empty() && actus::parse_news_cache(actus::news_cache_text(articles)).size() != articles.size()) {
      __builtin_trap();
    }
  }
}
