// The version of the launcher built for the self-update tests; linked before
// the launcher's own libraries, it takes the place of the players' 0.7.0.
#include "config/config.hpp"

namespace config {

const std::string_view launcher_version = VMR_VERSION_ESSAI;

}  // namespace config
