// Staying awake on Windows: the calling thread's execution state, which the
// system combines over all threads and drops when the thread ends.
#include <windows.h>

#include "plateforme/plateforme.hpp"

namespace plateforme {

StayAwake::StayAwake() { held_ = ::SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED) != 0; }

StayAwake::~StayAwake() {
  if (held_) ::SetThreadExecutionState(ES_CONTINUOUS);
}

}  // namespace plateforme
