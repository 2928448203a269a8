#include "config/config.hpp"

namespace config {

const std::string_view launcher_version = "0.7.0";

}  // namespace config
