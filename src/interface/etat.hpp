#pragma once
// AppState: the one object the window owns. Only the window thread touches
// it; background tasks get copies of their inputs and answer through channels.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "commun/langue.hpp"
#include "commun/repeindre.hpp"
#include "config/config.hpp"
#include "maj/versions.hpp"

namespace interface {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace statut {
struct Checking {};
struct Idle {};
struct Phase {
  std::string text;
};
struct Progress {
  bool size_known = false;
  std::uint64_t total = 0;
  std::uint64_t done = 0;
};
struct Failed {
  std::string title;
  std::string explanation;
  std::string detail;
};
}  // namespace statut

using UpdateStatus = std::variant<statut::Checking, statut::Idle, statut::Phase, statut::Progress, statut::Failed>;

namespace action {
struct SetLanguage {
  commun::Langue langue;
};
struct ChooseFolder {};
struct InstallOrUpdate {};
struct Pause {};
struct MoveInstallation {};
struct CheckForUpdates {};
}  // namespace action

using UserAction = std::variant<action::SetLanguage, action::ChooseFolder, action::InstallOrUpdate, action::Pause,
                                action::MoveInstallation, action::CheckForUpdates>;

struct Notices {
  std::optional<std::string> error;
  std::optional<std::string> information;
  std::optional<std::string> game_launch;
  std::optional<std::string> launcher_banner;
  std::optional<std::string> sign_in_error;
  std::optional<std::string> sign_in;
};

struct AppState {
  // Configuration and paths.
  std::vector<std::string> arguments;
  fs::path data_folder;
  config::ServerAddresses addresses;
  config::LauncherConfig launcher_config;
  fs::path game_folder;
  std::string folder_display_text;
  std::optional<maj::VersionNumber> installed_version;

  // Update engine.
  UpdateStatus update_status = statut::Checking{};
  std::optional<Clock::time_point> last_check;
  std::shared_ptr<std::atomic<bool>> pause_flag = std::make_shared<std::atomic<bool>>(false);
  bool details_open = false;

  Notices notices;

  commun::RepaintHandle repaint;
};

// Makes `folder` the game folder: logged, saved in launcher.json, shown, and
// its installed version read.
void set_game_folder(AppState& state, const fs::path& folder);

// Clears the notices whose text was produced in the previous language.
void clear_language_notices(Notices& notices);

}  // namespace interface
