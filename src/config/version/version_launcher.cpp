/*
 * Defines the launcher's version as a view of the project's version.
 */
#include "config/config.hpp"
#include "config/version_projet.hpp"

namespace config {

const std::string_view launcher_version = project_version;

}  // namespace config
