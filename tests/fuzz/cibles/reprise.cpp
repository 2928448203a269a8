// The record `<name>.vmr-reprise` an entry cut off part-way leaves in the
// staging folder, read back at the next run.
#include "fuzz/cible.hpp"
#include "maj/par_fichiers_commun.hpp"

VMR_CIBLE(text) {
  maj::EntreeFichier entry;
  entry.chemin = "data/monde.bin";
  entry.taille = 5000;
  entry.sha256 = std::string(64, 'a');
  entry.position = 100;
  entry.entete = 44;
  entry.tailleCompressee = 3000;
  entry.methode = 8;
  if (auto point = maj::by_files::parse_checkpoint(text, entry)) {
    // What was read must be written back and read again the same.
    auto again = maj::by_files::parse_checkpoint(maj::by_files::checkpoint_text(entry, *point), entry);
    if (!again || *again != *point) __builtin_trap();
  }
}
