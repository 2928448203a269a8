// version.json as the update server sends it.
#include "commun/json.hpp"
#include "maj/manifeste.hpp"
#include "fuzz/cible.hpp"

VMR_CIBLE(text) {
  if (auto manifest = maj::read_manifest(text)) {
    // What was accepted must be written back and read again the same way.
    auto again = maj::read_manifest(maj::manifest_text(*manifest));
    if (!again) __builtin_trap();
  }
}
