// Entry names of a game archive.
#include "maj/extraction.hpp"
#include "fuzz/cible.hpp"

VMR_CIBLE(text) {
  if (auto relative = maj::entry_relative_path(text)) {
    // An accepted name stays inside the staging folder.
    if (relative->is_absolute() || relative->has_root_path()) __builtin_trap();
    for (const auto& part : *relative) {
      if (part == "..") __builtin_trap();
    }
  }
}
