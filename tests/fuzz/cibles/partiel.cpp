// The download's sidecar `client-<v>.zip.partiel.json`, left on disk.
#include "maj/telechargement.hpp"
#include "fuzz/cible.hpp"

VMR_CIBLE(text) {
  if (auto info = maj::parse_info_partiel(text)) {
    // What was read must be written back and read again the same.
    auto again = maj::parse_info_partiel(maj::info_partiel_text(*info));
    if (!again || *again != *info) __builtin_trap();
  }
}
