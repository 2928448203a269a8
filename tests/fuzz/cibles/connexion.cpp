// The account service's answer to a sign-in (status 200).
#include "compte/connexion.hpp"
#include "compte/session.hpp"
#include "fuzz/cible.hpp"

VMR_CIBLE(text) {
  if (auto answer = compte::read_sign_in_answer(text)) {
    (void)compte::parse_utc_timestamp(answer->expiration);
  }
}
