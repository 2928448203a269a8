#pragma once
// How far a transfer is: what the download counts, what the update events
// carry and what the window's status shows are this one record.
#include <cstdint>

namespace maj {

struct Progress {
  bool size_known = false;
  std::uint64_t total = 0;  // meaningful only when the size is known
  std::uint64_t done = 0;
  bool operator==(const Progress&) const = default;
};

}  // namespace maj
