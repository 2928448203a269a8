/*
 * Decodes strict base64 and checks Ed25519 signatures with OpenSSL, keeping no state between
 * calls. verify_signature decodes the key, then the signature, checks their byte lengths, and only
 * then hands the raw bytes to OpenSSL's one-shot verification. Every failure becomes a French
 * message, and the string_view overload only reinterprets the message bytes.
 */
#include "signature/signature.hpp"

#include <openssl/evp.h>

#include <memory>

namespace signature {

namespace {

bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// Values 0 to 63 of the standard alphabet. Anything else, including '=' and the URL-safe '-' and
// '_', gives -1.
int alphabet_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Used only to tell an absent signature from one made of white space.
std::string trim_spaces(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && is_ascii_space(text[begin])) ++begin;
  while (end > begin && is_ascii_space(text[end - 1])) --end;
  return std::string(text.substr(begin, end - begin));
}

}  // namespace

// White space is removed first, so line-wrapped text decodes. The remaining characters must form
// whole groups of four.
std::expected<Bytes, std::string> decode_base64(std::string_view text) {
  std::string chars;
  chars.reserve(text.size());
  for (char c : text)
    if (!is_ascii_space(c)) chars.push_back(c);
  // Empty input is an error, not an empty result.
  if (chars.empty() || chars.size() % 4 != 0) return std::unexpected(std::string("base64 invalide (longueur)"));

  Bytes out;
  out.reserve(chars.size() / 4 * 3);
  const std::size_t groups = chars.size() / 4;
  for (std::size_t g = 0; g < groups; ++g) {
    const bool last = g + 1 == groups;
    std::uint32_t bits = 0;
    int padding = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = chars[g * 4 + k];
      // '=' is padding only in the third or fourth position of the final group. It still shifts in
      // six zero bits, so the group keeps its 24-bit layout. For example, "TWE=" packs T, W and E,
      // then 3 - 1 = 2 bytes are kept: "Ma".
      if (c == '=' && last && k >= 2) {
        ++padding;
        bits <<= 6;
        continue;
      }
      // A data character after padding, such as "AB=C", is refused. An '=' in the first two
      // positions reaches alphabet_value and fails as a bad character.
      if (padding > 0) return std::unexpected(std::string("base64 invalide"));
      const int value = alphabet_value(c);
      if (value < 0) return std::unexpected(std::string("base64 invalide (caractère)"));
      bits = (bits << 6) | static_cast<std::uint32_t>(value);
    }
    const unsigned char group[3] = {static_cast<unsigned char>(bits >> 16), static_cast<unsigned char>(bits >> 8),
                                    static_cast<unsigned char>(bits)};
    // One '=' leaves 2 bytes from the last group; two leave 1.
    out.insert(out.end(), group, group + (3 - padding));
  }
  return out;
}

std::expected<void, std::string> verify_signature(std::span<const unsigned char> message,
                                                  std::optional<std::string_view> signature_text,
                                                  std::optional<std::string_view> key_text) {
  // The key is checked before the signature, so a build without a key reports that whatever the
  // signature.
  if (!key_text) return std::unexpected(std::string("clé publique absente du launcher (cle-publique-launcher.txt)"));
  auto key = decode_base64(*key_text);
  if (!key) return std::unexpected(key.error());
  // An Ed25519 public key is exactly 32 raw bytes.
  if (key->size() != 32) return std::unexpected(std::string("clé publique invalide : Invalid public key"));

  // Text made only of white space counts as absent, instead of reaching decode_base64 and failing
  // as a length error.
  if (!signature_text || trim_spaces(*signature_text).empty()) return std::unexpected(std::string("signature absente"));
  auto sig = decode_base64(*signature_text);
  if (!sig) return std::unexpected(sig.error());
  // An Ed25519 signature is exactly 64 raw bytes.
  if (sig->size() != 64) return std::unexpected(std::string("signature illisible : Invalid signature"));

  // OpenSSL refuses S >= L and encodings of R or of the key that are not
  // points; its one-shot call is the only one Ed25519 supports.
  const std::string refused = "signature invalide";
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key->data(), key->size()), &EVP_PKEY_free);
  // Every OpenSSL failure gives the same message, so a refused key and a bad signature are not
  // told apart.
  if (!pkey) return std::unexpected(refused);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  // The digest is null because Ed25519 hashes the message itself.
  if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) {
    return std::unexpected(refused);
  }
  static const unsigned char empty = 0;
  // An empty message is passed as a pointer to a static byte with length zero, never as a null
  // pointer.
  const unsigned char* data = message.empty() ? &empty : message.data();
  if (EVP_DigestVerify(context.get(), sig->data(), sig->size(), data, message.size()) != 1) {
    return std::unexpected(refused);
  }
  return {};
}

// The same check over the bytes of a string, reinterpreted without copying.
std::expected<void, std::string> verify_signature(std::string_view message,
                                                  std::optional<std::string_view> signature_text,
                                                  std::optional<std::string_view> key_text) {
  return verify_signature(
      std::span<const unsigned char>(reinterpret_cast<const unsigned char*>(message.data()), message.size()),
      signature_text, key_text);
}

}  // namespace signature
