#pragma once
// How often the window asks the status service again.
#include <chrono>

namespace config {

// 30 s. Defined alone in its own library (config/periode/) so that the soak
// bench can link a launcher that asks more often; the players' launcher
// always has this one.
extern const std::chrono::seconds status_poll_period;

}  // namespace config
