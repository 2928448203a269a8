#pragma once
// The file helpers of the update engine: the retry rule of every file
// operation in a game folder, deletion with that rule, and whole-file reads.
#include <array>
#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>

namespace maj {

namespace fs = std::filesystem;

// Runs `operation` again after 0.5, 1.5, 3 and 5 s while it fails with a
// transient error; returns its last error (empty on success).
std::error_code with_file_retries(const std::function<std::error_code()>& operation);
std::error_code remove_path_with_retries(const fs::path& path);
// The same for the entry `name` of `folder`, which must be a real folder (a
// link or junction there is refused, plateforme::is_link_refusal).
std::error_code remove_entry_with_retries(const fs::path& folder, const fs::path& name);
// An entry of versions\: a real version folder loses its marker first, so
// that a deletion cut short never leaves a half folder that passes for
// complete; a link is deleted itself.
std::error_code remove_version_entry_with_retries(const fs::path& versions, const fs::path& name);

inline constexpr std::array<std::chrono::milliseconds, 4> file_retry_waits{
    std::chrono::milliseconds(500), std::chrono::milliseconds(1500), std::chrono::milliseconds(3000),
    std::chrono::milliseconds(5000)};

// How the retry rule waits. The default sleeps; tests replace it so that a
// locked file does not cost them ten seconds.
using RetryWait = std::function<void(std::chrono::milliseconds)>;
std::error_code with_file_retries(const std::function<std::error_code()>& operation, const RetryWait& wait);
std::error_code remove_path_with_retries(const fs::path& path, const RetryWait& wait);

// Process-wide wait used by the overloads without one (an empty function
// restores the real sleep). For tests; set it before starting tasks.
void set_file_retry_wait(RetryWait wait);

// The whole content of a regular file whose own name is not a link, at most
// `limit` bytes (an errno-form error on failure, file_too_large past it).
std::expected<std::string, std::error_code> read_whole_file(const fs::path& path, std::size_t limit = 1048576);

// Refuses (plateforme::link_refused_error) when a folder below `root` on the
// way down to `folder` (included) is a link or a junction; levels not made
// yet are fine. `folder` must be inside `root`.
std::error_code check_no_link_below(const fs::path& root, const fs::path& folder);

}  // namespace maj
