// The file list client-<v>.fichiers.json, from the update server (and kept
// in each version folder).
#include "fuzz/cible.hpp"
#include "maj/liste_fichiers.hpp"

VMR_CIBLE(text) {
  if (auto list = maj::read_file_list(text)) {
    // Accepted means inside the archive and without overlap.
    for (const auto& entry : list->fichiers) {
      if (entry.end() > list->tailleZip || entry.end() < entry.position) __builtin_trap();
    }
    auto again = maj::read_file_list(maj::file_list_text(*list));
    if (!again || *again != *list) __builtin_trap();
  }
}
