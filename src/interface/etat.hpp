#pragma once
// AppState: the one object the window owns. Only the window thread touches
// it; background tasks get copies of their inputs and answer through channels.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "actus/actus.hpp"
#include "commun/canal.hpp"
#include "commun/emplacement_tache.hpp"
#include "commun/texture.hpp"
#include "commun/langue.hpp"
#include "commun/repeindre.hpp"
#include "compte/session.hpp"
#include "compte/etat_connexion.hpp"
#include "config/config.hpp"
#include "config/ecriture_config.hpp"
#include "maintenance/maintenance.hpp"
#include "maj/auto_maj.hpp"
#include "maj/evenements.hpp"
#include "maj/manifeste.hpp"
#include "maj/telechargement.hpp"
#include "maj/versions.hpp"
#include "theme/textures.hpp"

namespace interface {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace status {
struct Checking {
  bool operator==(const Checking&) const = default;
};
struct Idle {
  bool operator==(const Idle&) const = default;
};
struct Phase {
  std::string text;
  bool operator==(const Phase&) const = default;
};
// The transfer's figures as the download counts them.
using Progress = maj::Progress;
struct Failed {
  std::string title;
  std::string explanation;
  std::string detail;
  bool operator==(const Failed&) const = default;
};
}  // namespace status

using UpdateStatus = std::variant<status::Checking, status::Idle, status::Phase, status::Progress, status::Failed>;

struct Notices {
  std::optional<std::string> error;
  std::optional<std::string> information;
  std::optional<std::string> game_launch;
  std::optional<std::string> launcher_banner;
};

enum class NewsState { loading, done, failed };
// Which posts the news column shows; not saved.
enum class NewsTab { news, patch_notes };

using TextureId = commun::TextureHandle;

// The free space near a folder text, as the background measure answers it.
struct FreeSpaceAnswer {
  std::string text;                    // the trimmed folder text it was asked for
  std::optional<std::uint64_t> bytes;  // none when nothing near it can be measured
};

// The installation folder's free space: asked off the window thread once per
// change of the folder text (a network folder may take long to answer), one
// measure at a time; the last answer is shown.
struct FreeSpace {
  std::optional<std::string> asked;  // the text of the running or last measure
  std::optional<FreeSpaceAnswer> last;
  commun::TaskSlot<FreeSpaceAnswer> task;
  std::function<std::optional<std::uint64_t>(const fs::path&)> measure;  // tests replace it
};

struct AppState {
  // Configuration and paths.
  std::vector<std::string> arguments;
  fs::path data_folder;
  config::ServerAddresses addresses;
  std::string service_base;
  config::LauncherConfig launcher_config;
  // Saves launcher.json off the window thread; shared with the move task.
  std::shared_ptr<config::ConfigWriter> config_writer = std::make_shared<config::ConfigWriter>();
  fs::path game_folder;
  std::string folder_display_text;
  std::optional<maj::VersionNumber> installed_version;

  // Update engine.
  std::optional<maj::UpdatePlan> update_plan;
  std::optional<maj::InfoLauncher> launcher_update;
  UpdateStatus update_status = status::Checking{};
  std::optional<Clock::time_point> last_check;
  maj::SpeedEstimate speed;
  // The installation's and the verification's stop request (Pause sets it
  // through their slot); the action bar reads it.
  std::shared_ptr<std::atomic<bool>> pause_flag = std::make_shared<std::atomic<bool>>(false);
  // The folder holding a download the player paused; none when nothing is
  // paused. Resume is offered only while the installation would use it.
  std::optional<fs::path> paused_download;
  // The running update task checks and repairs the installed files: its end
  // is not an installation, and a pause there leaves no download to resume.
  bool verifying_files = false;
  // The last finished update check failed: the card shows that, not the
  // earlier plan's state.
  bool last_check_failed = false;
  bool details_open = false;
  // Each request of the reader for the progress, said once by the announcer.
  std::uint32_t progress_requests = 0;
  FreeSpace free_space;

  // Account (sign-in error and notice live here too).
  compte::AccountFields account;
  std::unique_ptr<compte::CredentialStore> credentials;

  // Server status.
  maintenance::StatusFollower status;

  // News.
  std::vector<actus::Article> news;
  std::map<std::uint64_t, TextureId> news_textures;
  NewsState news_state = NewsState::loading;
  std::map<std::uint64_t, actus::PictureSize> news_picture_sizes;  // of the textures above
  NewsTab news_tab = NewsTab::news;

  Notices notices;

  // The background picture "une-saison"; none draws no picture.
  std::optional<theme::Picture> background;

  // The tasks' handles: running while their task may still send.
  commun::TaskSlot<maj::UpdateEvent> update_events;
  commun::TaskSlot<compte::SignInResult> sign_in;
  commun::TaskSlot<compte::TokenCheckResult> token_check;
  commun::TaskSlot<maj::SelfUpdateResult> self_update;
  commun::TaskSlot<actus::NewsEvent> news_events;
  commun::TaskSlot<maintenance::StatusEvent> status_events;

  commun::RepaintHandle repaint;
};

// Makes `folder` the game folder: logged, saved in launcher.json, shown, and
// its installed version read.
void set_game_folder(AppState& state, const fs::path& folder);

// Clears the notices whose text was produced in the previous language.
void clear_language_notices(AppState& state);

// True while an installation, move or update check may still report, or a
// self-update runs: the update-events tasks never run together.
bool update_task_running(const AppState& state);

// The folder an installation started now would use: the game folder once a
// version is installed, otherwise the folder text.
fs::path install_folder(const AppState& state);

// A paused download waits in the folder the installation would use.
bool download_paused_here(const AppState& state);

// The notice of a download the player paused.
std::string pause_notice();

}  // namespace interface
