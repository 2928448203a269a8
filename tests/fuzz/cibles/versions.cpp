// Version numbers from the manifest and actuelle.json.
#include "maj/versions.hpp"
#include "fuzz/cible.hpp"

VMR_CIBLE(text) {
  if (auto version = maj::parse_version(text)) {
    auto again = maj::parse_version(version->text());
    if (!again || *again != *version) __builtin_trap();
  }
  (void)maj::is_newer_than_launcher(text);
}
