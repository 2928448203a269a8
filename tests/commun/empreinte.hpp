#pragma once
// SHA-256 of bytes in one call, as lower-case hex: the tests' reference for
// what the launcher and the release tool compute.
#include <openssl/evp.h>

#include <string>
#include <string_view>

namespace vmr_tests {

inline std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < size; ++i) {
    out += digits[digest[i] >> 4];
    out += digits[digest[i] & 0x0F];
  }
  return out;
}

}  // namespace vmr_tests
