#pragma once
// The update server's manifest (version.json), its strict reading, what a
// successful check hands over, and the decisions taken from it.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "commun/canal.hpp"
#include "commun/json.hpp"
#include "commun/repeindre.hpp"
#include "maj/versions.hpp"

namespace maj {

struct InfoLauncher {
  std::string version;
  std::string url;
  std::optional<std::string> sha256;
  std::optional<std::string> signature;
  std::optional<std::string> signatureVersion;
  std::optional<std::string> versionMinimale;
  bool operator==(const InfoLauncher&) const = default;
};

struct Manifeste {
  std::string version;
  std::string url;
  std::string sha256;
  std::optional<std::string> signature;
  std::optional<std::uint64_t> taille;
  std::optional<InfoLauncher> launcher;
  std::optional<std::uint64_t> tailleZip;
  std::optional<std::string> versionMinimale;
  // The signed file list of the version (object form only, optional): its
  // address, its SHA-256 and the signature of its text. Launchers that do
  // not know these keys ignore them.
  // (Given initialisers so that positional initialisations of the eight
  // keys stay complete.)
  std::optional<std::string> fichiers{};
  std::optional<std::string> sha256Fichiers{};
  std::optional<std::string> signatureFichiers{};
  bool operator==(const Manifeste&) const = default;
};

// Object form (keys in any order, unknown keys ignored) or the array of the
// values in key order. A repeated key, a missing required key or a value of
// the wrong type is an error whose text names the cause.
std::expected<Manifeste, std::string> read_manifest(std::string_view text);
std::expected<Manifeste, std::string> read_manifest_json(const commun::Json& value);
std::expected<InfoLauncher, std::string> read_launcher_info(const commun::Json& value);

// The manifest as published: keys in order, absent values left out, two-space indentation.
commun::Json manifest_json(const Manifeste& manifest);
std::string manifest_text(const Manifeste& manifest);

// 64 characters, each 0-9, a-f or A-F; nothing trimmed.
bool is_sha256_text(std::string_view text);
// Trimmed, ASCII letters in lower case: the form that is signed and compared.
std::string expected_digest(std::string_view sha256);

// What a successful check hands over.
struct UpdatePlan {
  Manifeste manifest;        // every field as read, texts untrimmed
  VersionNumber version;      // the parsed game version
  bool zip_size_known = false;
  std::uint64_t zip_size = 0;
  bool operator==(const UpdatePlan&) const = default;
};

// The signed texts of the game archive and of the launcher's version.
std::string client_signed_text(std::string_view version, std::string_view sha256);
std::string launcher_signed_text(std::string_view version, std::string_view sha256);

// `content-length` read as the size of the archive: trimmed, an optional
// leading "+", then decimal digits that fit 64 bits.
std::optional<std::uint64_t> parse_content_length(std::string_view text);

// ---- Decisions taken from a plan on the window thread ----------------------

enum class GameState { no_plan, not_installed, update_available, up_to_date };

GameState game_state(const std::optional<VersionNumber>& installed, const std::optional<UpdatePlan>& plan);
// A version is installed and is below the plan's minimum version.
bool update_required(const std::optional<VersionNumber>& installed, const std::optional<UpdatePlan>& plan);
// The plan's launcher entry has a minimum version above the launcher's own.
bool launcher_update_required(const std::optional<UpdatePlan>& plan);

}  // namespace maj
