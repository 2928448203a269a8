// Linux has no installer's uninstall entry to keep up to date.
#include "plateforme/plateforme.hpp"

namespace plateforme {

std::expected<bool, std::string> update_uninstall_entry_version(std::string_view, std::string_view) { return false; }

}  // namespace plateforme
