// The status document of the game services.
#include "maintenance/maintenance.hpp"
#include "fuzz/cible.hpp"

VMR_CIBLE(text) {
  if (auto document = maintenance::read_status_document(text)) {
    auto status = maintenance::build_server_status(*document, maintenance::MonotonicTime{});
    (void)maintenance::maintenance_kind(status);
  }
}
