#pragma once
// Publishing a release into an update folder: client-<v>.zip (deflate, Unix
// modes kept), its SHA-256 and the publisher's Ed25519 signature of
// "vmr-client\n<v>\n<sha256>\n", the signed list of its files
// (client-<v>.fichiers.json, maj/liste_fichiers.hpp) and version.json. With a launcher executable,
// the launcher entry with its two signatures.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "maj/manifeste.hpp"

namespace publier {

struct PublishOptions {
  std::filesystem::path key;     // the publisher's Ed25519 private key (PEM)
  std::filesystem::path game;    // the game folder; Velmora.exe at its root
  std::string version;           // published as given (trimmed)
  std::filesystem::path output;  // the update folder, served as the update address
  std::optional<std::string> minimum_version;
  std::optional<std::filesystem::path> launcher;
  std::optional<std::string> launcher_version;
  // A release without its file list (as older publishers made them): the
  // launcher installs it from the whole archive.
  bool without_list = false;
};

struct PublishReport {
  std::filesystem::path archive;
  std::filesystem::path manifest_path;
  // client-<v>.fichiers.json, signed like the archive but over its own text.
  std::optional<std::filesystem::path> file_list;
  std::optional<std::filesystem::path> launcher;
  // A launcher entry of an earlier version.json, kept when no launcher is given.
  bool launcher_kept = false;
  maj::Manifeste manifest;
};

std::expected<PublishReport, std::string> publish(const PublishOptions& options);

// The command line of velmora-publier, program name excluded.
std::expected<PublishOptions, std::string> read_arguments(const std::vector<std::string>& arguments);
inline constexpr const char* usage =
    "velmora-publier --cle PEM --jeu DOSSIER --version X.Y.Z --sortie DOSSIER_MAJ\n"
    "                [--version-minimale V] [--launcher EXE --version-launcher V]\n"
    "                [--sans-liste]";

}  // namespace publier
