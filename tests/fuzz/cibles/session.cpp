// The session record of the credential store.
#include "compte/etat_connexion.hpp"
#include "fuzz/cible.hpp"

VMR_CIBLE(text) {
  if (auto session = compte::read_session_record(text)) {
    if (!compte::read_session_record(compte::session_record_text(*session))) __builtin_trap();
  }
}
