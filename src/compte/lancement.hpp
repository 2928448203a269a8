#pragma once
// Play: starting the installed game with the session handed over through a
// short-lived protected file, and the start-up clean-up of those files.
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "compte/remise.hpp"
#include "compte/session.hpp"
#include "maj/versions.hpp"

namespace compte {

namespace fs = std::filesystem;

// Games before this version read the token from the command line.
inline constexpr maj::VersionNumber first_handoff_version{0, 4, 0};

struct LaunchRequest {
  std::optional<maj::VersionNumber> installed_version;
  std::optional<Session> session;
  bool maintenance_in_progress = false;
  fs::path game_folder;
  fs::path data_folder;
  std::string game_address;
};

using ProcessStarter = std::function<std::expected<void, std::string>(
    const fs::path& program, const std::vector<std::string>& arguments, const fs::path& working_folder,
    const std::vector<std::pair<std::string, std::string>>& extra_environment)>;

// The system edges of a launch; the defaults are the real ones.
struct LaunchEdges {
  Clock now = unix_now;
  std::function<bool()> game_running;  // empty: game_is_running
  ProcessStarter start;                // empty: plateforme::start_process
};

// What the window does after Play.
struct LaunchOutcome {
  enum class Notice { keep, replace, clear };
  Notice notice_change = Notice::keep;
  std::string notice;                          // the new game-launch notice when replaced
  std::optional<std::string> sign_out_notice;  // session expired: sign_out with this notice
  bool minimise = false;
};

LaunchOutcome launch_game(const LaunchRequest& request, const LaunchEdges& edges = {});

bool game_is_running();

// Writes a new handoff file for the token; its name, or an error text for the log.
std::expected<std::string, std::string> write_handoff_file(const fs::path& data_folder, const std::string& token,
                                                           const Clock& now = unix_now);

// Deletes every file of the handoff folder that is not a fresh, readable
// handoff of this user; the number deleted.
std::size_t remove_stale_handoff_files(const fs::path& data_folder, std::int64_t now);

// The variable through which the game learns the launcher's data folder.
inline constexpr std::string_view data_folder_variable = "VMR_DOSSIER_DONNEES";

}  // namespace compte
