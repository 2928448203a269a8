#include <windows.h>
#include <bcrypt.h>

#include <climits>

#include "plateforme/plateforme.hpp"

namespace plateforme {

bool random_bytes(std::span<unsigned char> out) {
  if (out.empty()) return true;  // nothing to draw (the call refuses a null buffer)
  if (out.size() > static_cast<std::size_t>(ULONG_MAX)) return false;
  NTSTATUS status = ::BCryptGenRandom(nullptr, out.data(), static_cast<ULONG>(out.size()),
                                      BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  return status == 0;  // STATUS_SUCCESS
}

}  // namespace plateforme
