#include <chrono>
#include <ctime>

#include "plateforme/plateforme.hpp"

namespace plateforme {

namespace {

CalendarTime from_tm(const std::tm& tm) {
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

}  // namespace

LocalAndUtcTime current_local_and_utc_time() {
  // One instant for both readings; the _r forms share no static buffer.
  // Not time(): glibc reads it from the coarse clock, up to a tick behind.
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  LocalAndUtcTime out;
  std::tm broken{};
  if (::localtime_r(&now, &broken) != nullptr) out.local = from_tm(broken);
  if (::gmtime_r(&now, &broken) != nullptr) out.utc = from_tm(broken);
  return out;
}

}  // namespace plateforme
