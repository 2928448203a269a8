#pragma once
// The installation task: from the plan of the last update check to a
// current, verified version in the game folder.
#include <atomic>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include "commun/canal.hpp"
#include "commun/repeindre.hpp"
#include "maj/erreurs.hpp"
#include "maj/evenements.hpp"
#include "maj/manifeste.hpp"
#include "maj/telechargement.hpp"
#include "maj/versions.hpp"

namespace maj {

namespace fs = std::filesystem;

// Sends Phase and Progress messages (each followed by a repaint request) and
// returns the installed version, or the failure (kind paused when the pause
// flag stopped it). `timing` is the download's retry waits; `hook` is for
// the tests that stop it at a step.
std::expected<VersionNumber, UpdateError> install_version(const fs::path& game_folder,
                                                          const std::string& update_address, const UpdatePlan& plan,
                                                          const std::atomic<bool>& pause,
                                                          const commun::Sender<UpdateEvent>& sender,
                                                          const commun::RepaintHandle& repaint,
                                                          const DownloadTiming& timing = {},
                                                          const InstallHook& hook = {});

// The task's body: runs install_version and ends with exactly one
// InstallFinished, whatever happens inside. The flag is shared with the
// window, which may go away first.
void run_installation_task(fs::path game_folder, std::string update_address, UpdatePlan plan,
                           std::shared_ptr<std::atomic<bool>> pause, commun::Sender<UpdateEvent> sender,
                           commun::RepaintHandle repaint, DownloadTiming timing = {});

}  // namespace maj
