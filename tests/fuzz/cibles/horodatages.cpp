// Timestamps: the session's expiry and the status document's times.
#include "compte/session.hpp"
#include "maintenance/maintenance.hpp"
#include "fuzz/cible.hpp"

VMR_CIBLE(text) {
  (void)compte::parse_utc_timestamp(text);
  (void)maintenance::parse_status_time(text);
}
