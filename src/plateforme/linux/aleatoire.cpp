#include <openssl/rand.h>

#include <climits>

#include "plateforme/plateforme.hpp"

namespace plateforme {

bool random_bytes(std::span<unsigned char> out) {
  if (out.size() > static_cast<std::size_t>(INT_MAX)) return false;
  return RAND_bytes(out.data(), static_cast<int>(out.size())) == 1;
}

}  // namespace plateforme
