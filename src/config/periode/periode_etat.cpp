/*
 * The status poll period's single definition here: thirty seconds.
 */
#include "config/periode_etat.hpp"

namespace config {

const std::chrono::seconds status_poll_period{30};

}  // namespace config
