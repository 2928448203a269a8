/*
 * Holds the update engine's file helpers: a retry loop around file operations, deletions built on
 * it, whole-file reads with a size cap, and a check for links on the way from a root down to a
 * folder. The wait between retries comes from a process-wide function kept under a mutex.
 * Overloads without an explicit wait copy that function at call time. A test can change it with
 * set_file_retry_wait, and calls that follow pick up the change.
 */
#include "maj/acces_fichiers.hpp"

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <thread>

#include "config/config.hpp"
#include "plateforme/plateforme.hpp"

namespace maj {

namespace {

std::mutex wait_mutex;
// Starts empty. An empty function means current_wait falls back to a plain sleep.
RetryWait& process_wait() {
  static RetryWait wait;
  return wait;
}

// Hands out a copy taken under the lock, so a wait already in use is not touched by a later
// set_file_retry_wait.
RetryWait current_wait() {
  std::lock_guard lock(wait_mutex);
  if (process_wait()) return process_wait();
  return [](std::chrono::milliseconds delay) { std::this_thread::sleep_for(delay); };
}

}  // namespace

std::expected<std::string, std::error_code> read_whole_file(const fs::path& path, std::size_t limit) {
  // Never through a link, never a FIFO or device (the opening does not wait),
  // never more than the caller can hold.
  auto opened = plateforme::open_file_no_follow(path, "rb");
  if (!opened) return std::unexpected(opened.error());
  std::FILE* file = *opened;
  std::string content;
  char buffer[16384];
  bool too_long = false;
  for (;;) {
    std::size_t n = std::fread(buffer, 1, sizeof buffer, file);
    // Tested before appending, so content never passes limit and limit - content.size() cannot
    // wrap. A file of exactly `limit` bytes is accepted.
    if (n > limit - content.size()) {
      too_long = true;
      break;
    }
    content.append(buffer, n);
    // A short read means end of file or an error. ferror below tells the two apart.
    if (n < sizeof buffer) break;
  }
  const bool failed = std::ferror(file) != 0;
  // errno is saved before fclose can overwrite it.
  const int saved = errno;
  std::fclose(file);
  if (too_long) return std::unexpected(std::make_error_code(std::errc::file_too_large));
  if (failed) return std::unexpected(std::error_code(saved != 0 ? saved : EIO, std::generic_category()));
  return content;
}

std::error_code check_no_link_below(const fs::path& root, const fs::path& folder) {
  const fs::path relative = folder.lexically_relative(root);
  // Refuses a folder that is lexically outside root. A folder equal to root gives ".", which is
  // skipped below, so nothing is checked in that case.
  if (relative.empty() || *relative.begin() == "..") return std::make_error_code(std::errc::invalid_argument);
  fs::path level = root;
  for (const fs::path& part : relative) {
    if (part == ".") continue;
    level /= part;
    auto link = plateforme::is_link(level);
    if (!link) return link.error();
    if (*link) return plateforme::link_refused_error();
  }
  return {};
}

void set_file_retry_wait(RetryWait wait) {
  std::lock_guard lock(wait_mutex);
  process_wait() = std::move(wait);
}

// Makes at most five attempts with four waits, 10 s in total. It stops at the first success or at
// an error that is not transient. The error of the last attempt is returned whatever its kind.
std::error_code with_file_retries(const std::function<std::error_code()>& operation, const RetryWait& wait) {
  std::error_code error = operation();
  for (auto delay : file_retry_waits) {
    if (!error || !config::is_transient_file_error(error)) return error;
    wait(delay);
    error = operation();
  }
  return error;
}

std::error_code with_file_retries(const std::function<std::error_code()>& operation) {
  return with_file_retries(operation, current_wait());
}

// A link is deleted itself, never what it points to, and nothing inside a
// folder is reached through a link (junctions included).
std::error_code remove_path_with_retries(const fs::path& path, const RetryWait& wait) {
  return with_file_retries([&] { return plateforme::remove_tree_no_follow(path); }, wait);
}

std::error_code remove_path_with_retries(const fs::path& path) { return remove_path_with_retries(path, current_wait()); }

std::error_code remove_entry_with_retries(const fs::path& folder, const fs::path& name) {
  return with_file_retries([&] { return plateforme::remove_entry_of_real_folder(folder, name); });
}

std::error_code remove_version_entry_with_retries(const fs::path& versions, const fs::path& name) {
  const fs::path folder = versions / name;
  // The marker step is skipped when the entry is a link, when is_link fails, or when the entry is
  // not a directory. If removing the marker fails, the folder itself is left in place.
  if (auto link = plateforme::is_link(folder); link && !*link) {
    std::error_code error;
    if (fs::symlink_status(folder, error).type() == fs::file_type::directory) {
      if (auto failed = remove_entry_with_retries(folder, ".vmr-complet")) return failed;
    }
  }
  return remove_entry_with_retries(versions, name);
}

}  // namespace maj
