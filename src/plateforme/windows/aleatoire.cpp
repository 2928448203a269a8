#include <windows.h>
#include <bcrypt.h>

#include <climits>

#include "plateforme/plateforme.hpp"

namespace plateforme {

std::uint64_t random_bytes_status(std::span<unsigned char> out) {
  if (out.empty()) return 0;  // nothing to draw (the call refuses a null buffer)
  if (out.size() > static_cast<std::size_t>(ULONG_MAX)) return 1;
  const NTSTATUS status = ::BCryptGenRandom(nullptr, out.data(), static_cast<ULONG>(out.size()),
                                            BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  // STATUS_SUCCESS is 0; a failure is shown as the unsigned 32-bit status.
  return static_cast<std::uint32_t>(status);
}

bool random_bytes(std::span<unsigned char> out) { return random_bytes_status(out) == 0; }

}  // namespace plateforme
