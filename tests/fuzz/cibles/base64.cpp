// Base64 of signatures and keys.
#include "signature/signature.hpp"
#include "fuzz/cible.hpp"

VMR_CIBLE(text) {
  (void)signature::decode_base64(text);
  // A signature and a key from the same outside text.
  const std::size_t half = text.size() / 2;
  (void)signature::verify_signature(std::string_view("vmr-client\n1.0.0\n"), text.substr(0, half), text.substr(half));
}
