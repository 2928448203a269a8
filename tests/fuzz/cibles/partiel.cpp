// The download's sidecar `client-<v>.zip.partiel.json`, left on disk.
#include "maj/telechargement.hpp"
#include "fuzz/cible.hpp"

VMR_CIBLE(text) {
  if (auto info = maj::parse_partial_info(text)) {
    // What was read must be written back and read again the same.
    auto again = maj::parse_partial_info(maj::partial_info_text(*info));
    if (!again || *again != *info) __builtin_trap();
  }
}
