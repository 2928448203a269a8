#pragma once
// UpdateError: what every operation of the update engine fails with.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "commun/langue.hpp"

namespace maj {

enum class UpdateErrorKind {
  connection,
  unexpected_answer,
  damaged_file,
  locked_file,
  disk_full,
  not_enough_space,
  invalid_update,
  cannot_write,
  paused,
  not_authenticated,
  link_refused,  // a link or junction in the game folder where the engine writes or empties
  version_withdrawn,  // the installed version's archive is no longer served: only an update can repair
  path_too_long,      // a file of the version would go past the system's longest path in this game folder
};

struct UpdateError {
  UpdateErrorKind kind;
  std::string detail;             // French, for the log
  std::uint64_t needed = 0;       // not_enough_space only
  std::uint64_t free = 0;         // not_enough_space only
};

commun::BilingualText update_error_pair(const UpdateError& error);
// The same for a failure of the game's own update: a refused game archive
// (bad signature, older than the installed version) has its own text, since
// not_authenticated's general text speaks of the launcher.
commun::BilingualText game_update_error_pair(const UpdateError& error);
// The self-update's own texts: the banner has no Retry button, and only a
// failure to reach or read the server is about the connection.
commun::BilingualText self_update_error_pair(const UpdateError& error);
// The self-update could put neither launcher back at the executable's path:
// the player is told which file to rename (file names only).
commun::BilingualText self_update_stranded_pair(std::string_view executable_name, std::string_view old_name,
                                                std::string_view new_name);
std::string update_error_texts(const UpdateError& error);  // current language
std::string update_error_detail(const UpdateError& error);

// `what` is a path or a prepared French phrase.
UpdateError file_error_to_update_error(std::string_view what, const std::error_code& error);
// A status failure (status set) or a failure with no answer (the client's text).
UpdateError http_error_to_update_error(std::string_view address, std::optional<int> status, std::string_view text);

// The three texts a failed task hands to the window.
struct FailureTexts {
  std::string title;
  std::string explanation;
  std::string detail;
  bool operator==(const FailureTexts&) const = default;
};

enum class FailingTask { update_check, installation, move, self_update };

// Logs the task's line with the detail and returns the player's texts,
// resolved in the current language. The move and the self-update show one
// text: their title is empty and the explanation holds it. A paused
// installation is not logged (it is not a failure).
FailureTexts present_failure(FailingTask task, const UpdateError& error);

}  // namespace maj
