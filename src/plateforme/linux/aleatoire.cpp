/*
 * Fills a buffer from OpenSSL's RAND_bytes, returning zero on success, otherwise the queued
 * OpenSSL error code, or 1 when none.
 */
#include <openssl/err.h>
#include <openssl/rand.h>

#include <climits>

#include "plateforme/plateforme.hpp"

namespace plateforme {

std::uint64_t random_bytes_status(std::span<unsigned char> out) {
  if (out.size() > static_cast<std::size_t>(INT_MAX)) return 1;
  ERR_clear_error();
  if (RAND_bytes(out.data(), static_cast<int>(out.size())) == 1) return 0;
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  return code != 0 ? static_cast<std::uint64_t>(code) : 1;
}

bool random_bytes(std::span<unsigned char> out) { return random_bytes_status(out) == 0; }

}  // namespace plateforme
