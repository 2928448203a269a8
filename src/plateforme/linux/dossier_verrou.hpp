#pragma once
// The folder of the instance locks when the session has no runtime folder.
#include <filesystem>

namespace plateforme::linux_detail {

// Opens `folder` for the locks, creating it (mode 0700) when missing: -1
// unless it is a real folder, not a link, owned by this user and closed to
// everyone else (a folder in a shared place such as /tmp may have been made
// by someone else first).
int open_private_folder(const std::filesystem::path& folder);

}  // namespace plateforme::linux_detail
