// actuelle.json of a game folder, whoever wrote it.
#include "maj/versions.hpp"
#include "fuzz/cible.hpp"

VMR_CIBLE(text) {
  if (auto record = maj::parse_version_record(text)) {
    if (record->version) (void)maj::parse_version(*record->version);
    if (record->precedente) (void)maj::parse_version(*record->precedente);
  }
}
