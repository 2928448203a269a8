#pragma once
// The launcher's self-update: the new executable downloaded into memory,
// checked (SHA-256 and two signatures), put in place of the running one by
// renaming with a way back at every step, and started with `--apres-maj`;
// and the removal of the side files it leaves next to the executable.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "commun/canal.hpp"
#include "commun/repeindre.hpp"
#include "maj/erreurs.hpp"
#include "maj/manifeste.hpp"

namespace maj {

namespace fs = std::filesystem;

inline constexpr std::uint64_t launcher_size_limit = 209715200;  // 200 MiB

// `<stem>.<word>.exe` beside the executable; the stem is the file name
// without its last extension, "vmr-launcher" when nothing usable is left.
fs::path sibling_exe_path(const fs::path& executable, std::string_view word);

// The running launcher's arguments without position 0 and without
// `--apres-maj`, followed by `--apres-maj`.
std::vector<std::string> relaunch_arguments(const std::vector<std::string>& arguments);

struct SelfUpdateInputs {
  InfoLauncher launcher;
  std::string update_address;
  fs::path executable;                 // full path of the running executable
  std::vector<std::string> arguments;  // position 0 included
};

// The steps of the swap, in order, for the test hook below.
enum class SwapStep {
  new_written,     // <stem>.nouveau.exe is complete
  old_removed,     // no <stem>.old.exe left from before
  set_aside,       // the old executable is at <stem>.old.exe
  new_in_place,    // the new executable is at the executable's path
};
// Tests only: called after each step (a test may stop the process there).
using SwapHook = std::function<void(SwapStep)>;

// How the swap failed. When the new executable could not be put in place and
// the old one could not be put back either, the executable's path is left
// empty: the old launcher stays whole at <stem>.old.exe and the new one at
// <stem>.nouveau.exe, and the player must be told so.
struct SelfUpdateFailure {
  SelfUpdateFailure(UpdateError e) : error(std::move(e)) {}  // NOLINT: every plain failure converts
  UpdateError error;
  bool executable_missing = false;
};

// Every step up to and including the relaunch; logs the success line.
std::expected<void, SelfUpdateFailure> replace_and_relaunch(const SelfUpdateInputs& inputs, const SwapHook& hook = {});

// The failure text sent to the window, in the language of the moment (logs
// the failure line).
std::string self_update_failure_text(const SelfUpdateFailure& failure, const fs::path& executable);

// The self-update channel's one message: success, or the failure text in
// the language of the moment.
struct SelfUpdateResult {
  std::expected<void, std::string> result;
};

// The task body: logs a failure, then sends exactly one SelfUpdateResult
// followed by a repaint request. Never throws.
void self_update(SelfUpdateInputs inputs, commun::Sender<SelfUpdateResult> sender, commun::RepaintHandle repaint,
                 SwapHook hook = {});

// Start-up clean-up: <stem>.old.exe then <stem>.nouveau.exe, each deleted
// (with retries) and logged when present.
void remove_self_update_leftovers(const fs::path& executable);
// The same for the running executable; nothing when its path is unknown.
void remove_self_update_leftovers();

}  // namespace maj
