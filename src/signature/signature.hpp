#pragma once
// Ed25519 signatures of the publisher over what the launcher downloads, and
// the strict base64 that carries keys and signatures.
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace signature {

using Bytes = std::vector<unsigned char>;

// Standard alphabet, padding only at the very end, ASCII white space ignored.
// Errors: "base64 invalide (longueur)", "base64 invalide (caractère)", "base64 invalide".
std::expected<Bytes, std::string> decode_base64(std::string_view text);

// Checks `signature_text` (base64 of 64 bytes) over `message` with the public
// key (base64 of 32 bytes). Either text may be absent. Logs nothing.
std::expected<void, std::string> verify_signature(std::span<const unsigned char> message,
                                                  std::optional<std::string_view> signature_text,
                                                  std::optional<std::string_view> key_text);
std::expected<void, std::string> verify_signature(std::string_view message,
                                                  std::optional<std::string_view> signature_text,
                                                  std::optional<std::string_view> key_text);

// The key built into this launcher (base64 text); absent in a build without one.
std::optional<std::string> public_key_text();
// Whether that key is a development key made on the build machine (a build
// configured without VMR_CLE_PUBLIQUE).
bool built_with_development_key();

}  // namespace signature
