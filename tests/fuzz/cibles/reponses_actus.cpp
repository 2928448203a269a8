// actus/reponses.json, the website's answers kept beside the news cache.
#include "actus/actus.hpp"
#include "fuzz/cible.hpp"
#include "net/conditionnel.hpp"

VMR_CIBLE(text) {
  const actus::NewsSite site{"https://velmora.example", false};
  for (const auto& [address, answer] : actus::parse_held_answers(text, site)) {
    (void)address.size();
    (void)answer.body.size();
  }
}
