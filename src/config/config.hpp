#pragma once
// Data folder, launcher.json, the server addresses and their development
// overrides. Everything here is decided once, on the window thread.
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace config {

namespace fs = std::filesystem;

// This launcher's own version, project(VERSION) of the top CMakeLists.txt
// (config/version_projet.hpp, generated). Defined alone in its own library
// (config/version/) so that a test build can link a launcher that reports a
// higher one; the players' launcher always has the project's.
extern const std::string_view launcher_version;
inline constexpr std::string_view window_title = "Velmora Online";
// True in the build for players (VMR_PUBLICATION): the development overrides
// of the server and site addresses are ignored there, so that a crafted
// shortcut or environment cannot send a player's password elsewhere. Defined
// alone in its own library (config/construction/), like the version.
extern const bool players_build;

// Production addresses of this build.
inline constexpr std::string_view production_update_address = "https://services.velmora-online.example/maj";
inline constexpr std::string_view production_game_address = "wss://services.velmora-online.example/ws";
inline constexpr std::string_view production_site_address = "https://velmora-online.example";

// Exact-match scan for the relaunch marker, program path included.
bool has_after_update_marker(const std::vector<std::string>& arguments);

std::optional<std::string> find_option(const std::vector<std::string>& arguments, std::string_view option,
                                       std::string_view environment_variable);

fs::path resolve_data_folder(const std::vector<std::string>& arguments);

// Nothing when acceptable, else the refusal text quoting the address.
std::optional<std::string> check_address(std::string_view address);

std::string service_base_address(std::string_view game_address);

struct ServerAddresses {
  std::string update;
  std::string game;
  // Website base (scheme and authority); the production site unless overridden.
  std::string site;
  bool site_overridden = false;
};

// Production addresses, then the development overrides (logged); in the
// players' build the overrides are ignored, with one log line.
ServerAddresses decide_server_addresses(const std::vector<std::string>& arguments);

struct LauncherConfig {
  std::optional<std::string> dossierJeu;
  std::optional<std::string> langue;
  bool operator==(const LauncherConfig&) const = default;
};

LauncherConfig load_launcher_config(const fs::path& data_folder);
// Parses the text of launcher.json; logs what the reading rules ask.
LauncherConfig read_launcher_config_text(std::string_view text);
std::string launcher_config_text(const LauncherConfig& config);
std::expected<void, std::string> save_launcher_config(const LauncherConfig& config, const fs::path& data_folder);
// Saves and logs "launcher.json non enregistré : {}" on failure.
void save_launcher_config_logged(const LauncherConfig& config, const fs::path& data_folder);

// Windows errors 5, 32, 33, 145 and their stand-ins: another program holds the file.
bool is_transient_file_error(const std::error_code& error);

// The game folder at start-up, adopting an existing installation in the
// default folder (config may be updated and saved). `adopted` tells whether it was.
struct GameFolderDecision {
  fs::path folder;
  bool adopted = false;
};
// `has_installed_version` is the update engine's installed-version query.
GameFolderDecision decide_game_folder(LauncherConfig& config, const fs::path& data_folder,
                                      const std::function<bool(const fs::path&)>& has_installed_version);

}  // namespace config
