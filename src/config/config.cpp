/*
 * Resolves options from the command line or the environment, and decides the server and site
 * addresses. An address must use https, or http only to a loopback host; the game address is
 * judged through the service base derived from it. launcher.json is read leniently and saved
 * through a flushed temporary file renamed over it, under one mutex, with retries on transient
 * errors. decide_game_folder may adopt an existing installation and save the updated record.
 */
#include "config/config.hpp"

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "commun/json.hpp"
#include "commun/langue.hpp"
#include "commun/utf8.hpp"
#include "journal/journal.hpp"
#include "plateforme/plateforme.hpp"

namespace config {

using commun::fill;
using journal::log_line;

bool has_after_update_marker(const std::vector<std::string>& arguments) {
  for (const auto& a : arguments)
    if (a == "--apres-maj") return true;
  return false;
}

std::optional<std::string> find_option(const std::vector<std::string>& arguments, std::string_view option,
                                       std::string_view environment_variable) {
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& a = arguments[i];
    if (a == option) {
      if (i + 1 < arguments.size()) return arguments[i + 1];
      // A bare option at the end yields nothing and skips the environment, so {"prog","--site"}
      // ignores VMR_SITE.
      return std::nullopt;  // a bare last option hides the environment too
    }
    if (a.size() > option.size() && a.starts_with(option) && a[option.size()] == '=') {
      return a.substr(option.size() + 1);
    }
  }
  auto value = plateforme::environment_variable(std::string(environment_variable));
  if (value && !value->empty()) return value;
  return std::nullopt;
}

fs::path resolve_data_folder(const std::vector<std::string>& arguments) {
  // The command line or VMR_DOSSIER_DONNEES comes first, then Velmora under the local application
  // data folder, then a relative Velmora folder.
  if (auto v = find_option(arguments, "--dossier-donnees", "VMR_DOSSIER_DONNEES")) return plateforme::path_from_utf8(*v);
  if (auto base = plateforme::local_app_data()) return *base / "Velmora";
  return fs::path("Velmora");
}

std::optional<std::string> check_address(std::string_view address) {
  std::string lower = commun::ascii_lower(address);
  auto refused = [&] {
    return fill("Adresse refusée : « {} ». Elle doit commencer par https:// (http:// seulement vers localhost).",
                address);
  };
  // The address is lowered, so the scheme test ignores case; under https any host passes.
  if (lower.starts_with("https://")) return std::nullopt;
  if (!lower.starts_with("http://")) return refused();
  std::string_view rest = std::string_view(lower).substr(7);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  std::string_view host = authority;
  if (auto colon = authority.find(':'); colon != std::string_view::npos) {
    std::string_view port = authority.substr(colon + 1);
    bool digits = true;
    for (char c : port)
      if (!commun::is_ascii_digit(c)) digits = false;
    if (digits) host = authority.substr(0, colon);
  }
  // Only these three exact hosts pass, so "user@localhost" is refused.
  if (host == "localhost" || host == "127.0.0.1" || host == "[::1]") return std::nullopt;
  return refused();
}

std::string service_base_address(std::string_view game_address) {
  std::string lower = commun::ascii_lower(game_address);
  std::string scheme = "https://";
  std::size_t host_start = 0;
  if (lower.starts_with("wss://")) {
    host_start = 6;
  } else if (lower.starts_with("ws://")) {
    scheme = "http://";
    host_start = 5;
  } else if (auto p = lower.find("://"); p != std::string::npos) {
    host_start = p + 3;
  }
  std::string_view rest = game_address.substr(host_start);
  return scheme + std::string(rest.substr(0, rest.find_first_of("/?#")));
}

namespace {

std::string without_trailing_slashes(std::string text) {
  while (!text.empty() && text.back() == '/') text.pop_back();
  return text;
}

bool game_address_format_ok(std::string_view address) {
  std::string lower = commun::ascii_lower(address);
  std::size_t prefix = lower.starts_with("wss://") ? 6 : lower.starts_with("ws://") ? 5 : 0;
  if (prefix == 0) return false;
  std::string_view after = std::string_view(address).substr(prefix);
  if (after.empty() || after.front() == '/') return false;
  auto cps = commun::decode_utf8(after);
  if (!cps) return false;
  for (char32_t c : *cps)
    if (commun::is_unicode_whitespace(c)) return false;
  return true;
}

}  // namespace

ServerAddresses decide_server_addresses(const std::vector<std::string>& arguments) {
  ServerAddresses out{std::string(production_update_address), std::string(production_game_address),
                      std::string(production_site_address), false};
  // Only the names of the given overrides are logged, e.g. "--serveur-maj, --site", and the
  // production addresses are returned.
  if (players_build) {
    std::string given;
    for (auto [option, variable] : {std::pair{"--serveur-maj", "VMR_SERVEUR_MAJ"},
                                    {"--serveur-jeu", "VMR_SERVEUR_JEU"}, {"--site", "VMR_SITE"}}) {
      if (find_option(arguments, option, variable)) given += (given.empty() ? "" : ", ") + std::string(option);
    }
    if (!given.empty()) {
      log_line(fill("surcharges d'adresse ignorées ({}) : réservées au développement, le launcher utilise les "
                    "adresses de production",
                    given));
    }
    return out;
  }
  // Trailing slashes are stripped before the check, and a refused override leaves the production
  // address in place.
  if (auto v = find_option(arguments, "--serveur-maj", "VMR_SERVEUR_MAJ")) {
    std::string trimmed = without_trailing_slashes(*v);
    if (auto refusal = check_address(trimmed)) {
      log_line(fill("surcharge ignorée : {}", *refusal));
    } else {
      out.update = trimmed;
      log_line("développement : adresse des mises à jour surchargée");
    }
  }
  if (auto v = find_option(arguments, "--serveur-jeu", "VMR_SERVEUR_JEU")) {
    if (!game_address_format_ok(*v)) {
      log_line(fill("surcharge ignorée : {}", "adresse du jeu invalide (attendu : une URL ws ou wss)"));
    } else if (auto refusal = check_address(service_base_address(*v))) {
      log_line(fill("surcharge ignorée : {}", *refusal));
    } else {
      out.game = *v;
      log_line("développement : adresse du jeu surchargée");
    }
  }
  // Our own development override for the website, with the update address's rule.
  if (auto v = find_option(arguments, "--site", "VMR_SITE")) {
    std::string trimmed = without_trailing_slashes(*v);
    if (auto refusal = check_address(trimmed)) {
      log_line(fill("surcharge ignorée : {}", *refusal));
    } else {
      out.site = trimmed;
      out.site_overridden = true;
      log_line("développement : adresse du site surchargée");
    }
  }
  return out;
}

LauncherConfig read_launcher_config_text(std::string_view text) {
  auto parsed = commun::parse_json_reporting_repeats(text);
  // Unparseable text gives an empty record.
  if (!parsed) {
    log_line("launcher.json illisible : ignoré");
    return {};
  }
  const commun::Json& doc = parsed->value;
  std::vector<std::string> old_values;
  // The old address keys are read only for the log; their values never reach the result.
  for (const char* key : {"urlBase", "urlJeu"}) {
    if (doc.is_object() && doc.contains(key) && doc[key].is_string()) old_values.push_back(doc[key].get<std::string>());
  }
  bool localhost = false;
  for (const auto& v : old_values)
    if (v.find("localhost") != std::string::npos) localhost = true;
  if (localhost) {
    std::string joined;
    for (std::size_t i = 0; i < old_values.size(); ++i) joined += (i ? ", " : "") + old_values[i];
    log_line(fill("launcher.json contient des adresses localhost ({}) : ignorées, le launcher utilise les adresses "
                  "de production",
                  joined));
  } else if (!old_values.empty()) {
    log_line("launcher.json : anciennes adresses de serveur ignorées (adresses de production fixes)");
  }
  // A non-object document or any repeated key gives an empty record. If either field lookup gives
  // nothing, neither field is kept.
  if (!doc.is_object() || parsed->repeated_key) return {};
  auto folder = commun::string_or_null(doc, "dossierJeu");
  auto language = commun::string_or_null(doc, "langue");
  if (!folder || !language) return {};
  return LauncherConfig{*folder, *language};
}

// A missing file, a read error or invalid UTF-8 each give an empty record before any parsing.
LauncherConfig load_launcher_config(const fs::path& data_folder) {
  std::ifstream in(data_folder / "launcher.json", std::ios::binary);
  if (!in) return {};
  std::ostringstream content;
  content << in.rdbuf();
  if (in.bad()) return {};
  std::string text = content.str();
  if (!commun::is_valid_utf8(text)) return {};
  return read_launcher_config_text(text);
}

std::string launcher_config_text(const LauncherConfig& config) {
  commun::Json doc = commun::Json::object();
  if (config.dossierJeu) doc["dossierJeu"] = *config.dossierJeu;
  if (config.langue) doc["langue"] = *config.langue;
  if (doc.empty()) return "{}";
  return commun::json_indented(doc);
}

bool is_transient_file_error(const std::error_code& error) {
  return plateforme::classify_file_error(error) == plateforme::FileErrorKind::transient;
}

namespace {
// Falls back to EIO when the failing call left errno unset; callers zero errno just before each
// call so that a stale value is not reported.
std::error_code errno_or_io() { return {errno != 0 ? errno : EIO, std::generic_category()}; }

// The text reaches the disk under a temporary name and is then renamed over
// launcher.json: a crash or a full disk leaves the old file or the new one,
// never an empty or cut one.
std::error_code write_whole_file_durably(const fs::path& path, const std::string& bytes) {
  // The temporary file is launcher.json.tmp in the same folder as the target.
  const fs::path temporary = fs::path(path).concat(".tmp");
  errno = 0;
  std::FILE* file = plateforme::open_file(temporary, "wb");
  if (file == nullptr) return errno_or_io();
  std::error_code error;
  errno = 0;
  if (std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() || std::fflush(file) != 0) {
    error = errno_or_io();
  } else {
    // The data reaches the disk before the rename, so the renamed file already holds all of it.
    error = plateforme::flush_to_disk(fileno(file));
  }
  errno = 0;
  // A close error is kept only when nothing failed earlier, so the first cause is the one
  // reported.
  if (std::fclose(file) != 0 && !error) error = errno_or_io();
  if (!error) error = plateforme::rename_replacing(temporary, path);
  if (error) {
    std::error_code ignored;
    fs::remove(temporary, ignored);
    return error;
  }
  // The rename itself on the disk; a failure here changes nothing of what
  // the file holds, so it is not the save's failure.
  (void)plateforme::flush_folder_to_disk(path.parent_path());
  return {};
}

// The window thread and a move task may both save.
std::mutex save_mutex;
}  // namespace

std::expected<void, std::string> save_launcher_config(const LauncherConfig& config, const fs::path& data_folder) {
  // One lock covers the whole save, retries and sleeps included, so two callers never write the
  // temporary file at once.
  std::lock_guard lock(save_mutex);
  std::error_code error;
  fs::create_directories(data_folder, error);
  if (error) return std::unexpected(error.message());
  // A field that is not valid UTF-8 is refused before anything is written.
  if ((config.dossierJeu && !commun::is_valid_utf8(*config.dossierJeu)) ||
      (config.langue && !commun::is_valid_utf8(*config.langue))) {
    return std::unexpected(std::string("path contains invalid UTF-8 characters"));
  }
  const std::string text = launcher_config_text(config);
  static constexpr int waits_ms[] = {500, 1500, 3000, 5000};
  for (int attempt = 0;; ++attempt) {
    errno = 0;
    error = write_whole_file_durably(data_folder / "launcher.json", text);
    if (!error) return {};
    // There are five attempts at most. After attempts 0 to 3, a transient error waits 500, 1500,
    // 3000 and then 5000 ms. A fifth failure, or any non-transient error, returns its message.
    if (!is_transient_file_error(error) || attempt == 4) return std::unexpected(error.message());
    std::this_thread::sleep_for(std::chrono::milliseconds(waits_ms[attempt]));
  }
}

void save_launcher_config_logged(const LauncherConfig& config, const fs::path& data_folder) {
  if (auto saved = save_launcher_config(config, data_folder); !saved) {
    log_line(fill("launcher.json non enregistré : {}", saved.error()));
  }
}

GameFolderDecision decide_game_folder(LauncherConfig& config, const fs::path& data_folder,
                                      const std::function<bool(const fs::path&)>& has_installed_version) {
  // A configured folder always wins and is never marked adopted.
  if (config.dossierJeu) return {plateforme::path_from_utf8(*config.dossierJeu), false};
  fs::path candidate = data_folder / "client";
  // Otherwise <data folder>/client is used; it is adopted only when the installed-version query
  // finds an installation there.
  if (!has_installed_version(candidate)) return {candidate, false};
  log_line(fill("installation existante reprise : {}", plateforme::path_to_utf8(candidate)));
  std::error_code error;
  fs::path old_tmp = data_folder / "tmp";
  // A leftover <data folder>/tmp moves to client/tmp, or is deleted when client/tmp already
  // exists. A failure is only logged, and the adoption goes on.
  if (fs::is_directory(old_tmp, error)) {
    if (fs::exists(candidate / "tmp", error)) {
      fs::remove_all(old_tmp, error);
    } else {
      fs::rename(old_tmp, candidate / "tmp", error);
    }
    if (error) log_line(fill("ancien dossier tmp non rangé : {}", error.message()));
  }
  // The adopted folder is recorded and saved, so the next start takes the configured path; a
  // failed save is only logged.
  config.dossierJeu = plateforme::path_to_utf8(candidate);
  save_launcher_config_logged(config, data_folder);
  return {candidate, true};
}

}  // namespace config
