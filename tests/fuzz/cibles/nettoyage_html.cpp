// Website texts and links.
#include "actus/nettoyage.hpp"
#include "fuzz/cible.hpp"

// The link check runs once with its default and once against a loopback http site.
VMR_CIBLE(text) {
  (void)actus::clean_news_html(text);
  (void)actus::is_news_link(text);
  (void)actus::is_news_link(text, actus::NewsSite{"http://127.0.0.1:8080", true});
}
