#include <windows.h>

#include "plateforme/plateforme.hpp"

namespace plateforme {

namespace {

CalendarTime from_systemtime(const SYSTEMTIME& t) {
  return {t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond};
}

bool same_second(const SYSTEMTIME& a, const SYSTEMTIME& b) {
  return a.wYear == b.wYear && a.wMonth == b.wMonth && a.wDay == b.wDay && a.wHour == b.wHour &&
         a.wMinute == b.wMinute && a.wSecond == b.wSecond;
}

}  // namespace

LocalAndUtcTime current_local_and_utc_time() {
  // Two calls, two instants: when a second boundary falls between them the
  // UTC reading is taken again, so that both name the same second.
  SYSTEMTIME utc{};
  SYSTEMTIME local{};
  SYSTEMTIME after{};
  GetSystemTime(&utc);
  for (int attempt = 0; attempt < 3; ++attempt) {
    GetLocalTime(&local);
    GetSystemTime(&after);
    if (same_second(utc, after)) break;
    utc = after;
  }
  return {from_systemtime(local), from_systemtime(utc)};
}

}  // namespace plateforme
