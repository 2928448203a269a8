#pragma once
// Signs as the publishing tool does (Ed25519, in base64), with the
// development key the build made; the test program is given its path as
// VMR_CLE_PRIVEE_DEV. An empty text means the key could not be used.
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace vmr_tests {

inline const char* dev_private_key() { return VMR_CLE_PRIVEE_DEV; }

// A build made with the release key (VMR_CLE_PUBLIQUE) has no private key to
// sign test releases with: the one reason the tests that publish do not run.
inline bool release_key_build() { return std::string_view(dev_private_key()).empty(); }
inline constexpr const char* release_key_build_text =
    "construction avec la clé de publication : aucune clé de développement pour signer les versions d'essai";

inline std::string sign_with_dev_key(std::span<const unsigned char> bytes) {
  std::unique_ptr<std::FILE, decltype(&std::fclose)> file(std::fopen(dev_private_key(), "rb"), &std::fclose);
  if (!file) return {};
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(PEM_read_PrivateKey(file.get(), nullptr, nullptr, nullptr),
                                                           &EVP_PKEY_free);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  unsigned char signature[64];
  std::size_t length = sizeof signature;
  if (!key || !context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
      EVP_DigestSign(context.get(), signature, &length, bytes.data(), bytes.size()) != 1) {
    return {};
  }
  std::string out(89, '\0');
  out.resize(static_cast<std::size_t>(
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), signature, static_cast<int>(length))));
  return out;
}

inline std::string sign_with_dev_key(std::string_view text) {
  return sign_with_dev_key(std::span(reinterpret_cast<const unsigned char*>(text.data()), text.size()));
}

}  // namespace vmr_tests
