// A Retry-After header, as the status poll reads it from a 503 or a 429.
#include <chrono>

#include "fuzz/cible.hpp"
#include "net/rythme.hpp"

VMR_CIBLE(text) {
  const auto now = std::chrono::sys_days{std::chrono::year{2026} / 12 / 14} + std::chrono::hours(7);
  if (auto wait = net::parse_retry_after(text, now)) {
    // Never negative, never more than a day.
    if (wait->count() < 0 || *wait > net::longest_server_wait) __builtin_trap();
  }
}
