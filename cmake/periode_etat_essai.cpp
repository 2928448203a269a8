// The status polling period of the soak bench's launcher; linked before the
// launcher's own libraries, it takes the place of the players' 30 s.
#include "config/periode_etat.hpp"

namespace config {

const std::chrono::seconds status_poll_period{VMR_PERIODE_ETAT_ESSAI};

}  // namespace config
