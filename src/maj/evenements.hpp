#pragma once
// The messages of the update-events channel: the update check, the
// installation and the move all report through it.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <variant>

#include "maj/erreurs.hpp"
#include "maj/manifeste.hpp"
#include "maj/progression.hpp"
#include "maj/versions.hpp"

namespace maj {

// The manifest offers a launcher newer than the running one.
struct LauncherUpdateAvailable {
  InfoLauncher launcher;
};

// The check's last message: the plan, or the failure's three texts.
struct CheckFinished {
  std::expected<UpdatePlan, FailureTexts> result;
};

// An activity text, already resolved to the current language.
struct Phase {
  std::string text;
};

struct InstallPaused {
  bool operator==(const InstallPaused&) const = default;
};

// The installation's last message.
struct InstallFinished {
  std::variant<VersionNumber, InstallPaused, FailureTexts> outcome;
};

// The move's last message: the new game folder, or the failure text.
struct MoveFinished {
  std::expected<std::filesystem::path, std::string> result;
};

using UpdateEvent =
    std::variant<LauncherUpdateAvailable, CheckFinished, Phase, Progress, InstallFinished, MoveFinished>;

}  // namespace maj
