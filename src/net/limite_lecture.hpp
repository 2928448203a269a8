#pragma once
// The service profile's read limit (20 s), settable for the whole process:
// a test sets a short one to see a silent connection given up without
// waiting 20 s. The launcher never calls it.
#include <chrono>

namespace net {

void set_service_read_limit(std::chrono::milliseconds limit);

}  // namespace net
