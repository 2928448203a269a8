// actus/actus.json, the news cache of the data folder.
#include "actus/actus.hpp"
#include "fuzz/cible.hpp"

VMR_CIBLE(text) { (void)actus::news_cache_text(actus::parse_news_cache(text)); }
