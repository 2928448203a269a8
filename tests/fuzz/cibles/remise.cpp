// The handoff record, once deciphered.
#include "compte/remise.hpp"
#include "fuzz/cible.hpp"

VMR_CIBLE(text) {
  if (auto record = compte::read_handoff_record(text)) (void)compte::handoff_record_text(*record);
  (void)compte::is_handoff_file_name(text);
}
