#pragma once
// What a child process may be given on either system, checked before anything
// is started: a NUL would cut an argument or an environment entry short, and
// a name holding '=' would set another variable than the one named.
#include <expected>
#include <string>
#include <utility>
#include <vector>

namespace plateforme {

inline std::expected<void, std::string> check_process_inputs(
    const std::vector<std::string>& arguments, const std::vector<std::pair<std::string, std::string>>& extra_environment) {
  for (const auto& [key, value] : extra_environment) {
    if (key.empty() || key.find('=') != std::string::npos || key.find('\0') != std::string::npos ||
        value.find('\0') != std::string::npos) {
      return std::unexpected(std::string("variable d'environnement invalide"));
    }
  }
  for (const auto& argument : arguments) {
    if (argument.find('\0') != std::string::npos) return std::unexpected(std::string("argument invalide"));
  }
  return {};
}

}  // namespace plateforme
