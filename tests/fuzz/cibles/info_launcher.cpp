// The launcher entry of version.json.
#include "commun/json.hpp"
#include "maj/manifeste.hpp"
#include "fuzz/cible.hpp"

VMR_CIBLE(text) {
  if (auto parsed = commun::parse_json_strict(text)) (void)maj::read_launcher_info(*parsed);
}
