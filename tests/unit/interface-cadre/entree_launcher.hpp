#pragma once
// A launcher release as version.json offers it, for the frame's tests.
#include <optional>
#include <string>

#include "maj/manifeste.hpp"

namespace vmr_tests {

inline maj::InfoLauncher launcher_entry(std::string version, std::optional<std::string> minimum = std::nullopt) {
  maj::InfoLauncher entry;
  entry.version = std::move(version);
  entry.url = "u";
  entry.versionMinimale = std::move(minimum);
  return entry;
}

}  // namespace vmr_tests
