/*
 * Parses and prints x.y.z version numbers, and reads the game folder's record actuelle.json to
 * find the installed and the previous version. A version counts only when its folder under
 * versions carries the .vmr-complet marker, so installed_version and previous_version chain
 * read_version_record, parse_version and is_complete. Deleting a version folder takes that marker
 * away before the rest.
 */
#include "maj/versions.hpp"

#include <cerrno>
#include <cstdio>
#include <vector>

#include "commun/json.hpp"
#include "commun/langue.hpp"
#include "commun/utf8.hpp"
#include "config/config.hpp"
#include "plateforme/plateforme.hpp"

namespace maj {

std::string VersionNumber::text() const { return commun::fill("{}.{}.{}", major, minor, patch); }

namespace {

// Accepts only a non-empty run of ASCII digits. The value is checked after each digit, so
// "4294967296" is refused before the 64-bit value could overflow. Leading zeros pass: "007" gives
// 7.
std::optional<std::uint32_t> parse_piece(std::string_view piece) {
  if (piece.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : piece) {
    if (!commun::is_ascii_digit(c)) return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

}  // namespace

std::expected<VersionNumber, std::string> parse_version(std::string_view text) {
  auto refused = [&] {
    return std::unexpected(commun::fill("numéro de version invalide : « {} » (attendu : x.y.z)", text));
  };
  const std::string trimmed = commun::trim(text);
  std::vector<std::string_view> pieces;
  std::string_view rest = trimmed;
  for (;;) {
    auto dot = rest.find('.');
    pieces.push_back(rest.substr(0, dot));
    if (dot == std::string_view::npos) break;
    rest.remove_prefix(dot + 1);
  }
  if (pieces.size() != 3) return refused();
  auto major = parse_piece(pieces[0]);
  auto minor = parse_piece(pieces[1]);
  auto patch = parse_piece(pieces[2]);
  if (!major || !minor || !patch) return refused();
  return VersionNumber{*major, *minor, *patch};
}

// False when either number does not parse.
bool is_newer_than_launcher(std::string_view text) {
  auto offered = parse_version(text);
  auto own = parse_version(config::launcher_version);
  return offered && own && *offered > *own;
}

fs::path version_folder(const fs::path& game_folder, const VersionNumber& version) {
  return game_folder / "versions" / version.text();
}

bool is_complete(const fs::path& game_folder, const VersionNumber& version) {
  std::error_code error;
  // The marker itself is not followed: a link or folder of that name counts.
  auto status = fs::symlink_status(version_folder(game_folder, version) / ".vmr-complet", error);
  // Any error, like no entry at all, counts as an incomplete version.
  if (error) return false;
  return status.type() != fs::file_type::not_found && status.type() != fs::file_type::none;
}

// Accepts a two-element array [version, precedente] or an object with those keys. Each value must
// be a string or null. Text that is not UTF-8, or a value of any other type, refuses the whole
// record.
std::optional<EtatFichier> parse_version_record(std::string_view text) {
  if (!commun::is_valid_utf8(text)) return std::nullopt;
  auto parsed = commun::parse_json_strict(text);
  if (!parsed) return std::nullopt;
  const commun::Json& doc = *parsed;
  // The bool error only marks a value of the wrong type.
  auto text_or_null = [](const commun::Json& value) -> std::expected<std::optional<std::string>, bool> {
    if (value.is_null()) return std::optional<std::string>{};
    if (value.is_string()) return std::optional<std::string>{value.get<std::string>()};
    return std::unexpected(false);
  };
  if (doc.is_array()) {
    if (doc.size() != 2) return std::nullopt;
    auto version = text_or_null(doc[0]);
    auto precedente = text_or_null(doc[1]);
    if (!version || !precedente) return std::nullopt;
    return EtatFichier{*version, *precedente};
  }
  if (!doc.is_object()) return std::nullopt;
  auto version = commun::string_or_null(doc, "version");
  auto precedente = commun::string_or_null(doc, "precedente");
  if (!version || !precedente) return std::nullopt;
  return EtatFichier{*version, *precedente};
}

namespace {

std::optional<VersionNumber> complete_version(const fs::path& game_folder, const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto version = parse_version(*text);
  // Text that does not parse, or that names a folder without its marker, gives nothing.
  if (!version || !is_complete(game_folder, *version)) return std::nullopt;
  return *version;
}

}  // namespace

EtatFichier read_version_record(const fs::path& game_folder) {
  std::string text;
  // The read goes through with_file_retries. A file still unreadable after that, or text that is
  // not a record, gives an empty record.
  std::error_code error = with_file_retries([&]() -> std::error_code {
    auto content = read_whole_file(game_folder / "actuelle.json");
    if (!content) return content.error();
    text = std::move(*content);
    return {};
  });
  if (error) return {};
  return parse_version_record(text).value_or(EtatFichier{});
}

std::optional<VersionNumber> installed_version(const fs::path& game_folder) {
  return complete_version(game_folder, read_version_record(game_folder).version);
}

std::optional<VersionNumber> previous_version(const fs::path& game_folder) {
  return complete_version(game_folder, read_version_record(game_folder).precedente);
}

std::error_code remove_version_folder(const fs::path& folder) {
  std::error_code error;
  // The marker goes first only for a real directory; a link or a file of that name is removed
  // directly.
  if (fs::symlink_status(folder, error).type() == fs::file_type::directory) {
    if (auto failed = remove_path_with_retries(folder / ".vmr-complet")) return failed;
  }
  return remove_path_with_retries(folder);
}

}  // namespace maj
