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
RetryWait& process_wait() {
  static RetryWait wait;
  return wait;
}

RetryWait current_wait() {
  std::lock_guard lock(wait_mutex);
  if (process_wait()) return process_wait();
  return [](std::chrono::milliseconds delay) { std::this_thread::sleep_for(delay); };
}

}  // namespace

std::expected<std::string, std::error_code> read_whole_file(const fs::path& path) {
  errno = 0;
  std::FILE* file = plateforme::open_file(path, "rb");
  if (file == nullptr) return std::unexpected(std::error_code(errno != 0 ? errno : EIO, std::generic_category()));
  std::string content;
  char buffer[16384];
  for (;;) {
    std::size_t n = std::fread(buffer, 1, sizeof buffer, file);
    content.append(buffer, n);
    if (n < sizeof buffer) break;
  }
  const bool failed = std::ferror(file) != 0;
  const int saved = errno;
  std::fclose(file);
  if (failed) return std::unexpected(std::error_code(saved != 0 ? saved : EIO, std::generic_category()));
  return content;
}

void set_file_retry_wait(RetryWait wait) {
  std::lock_guard lock(wait_mutex);
  process_wait() = std::move(wait);
}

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
  if (auto link = plateforme::is_link(folder); link && !*link) {
    std::error_code error;
    if (fs::symlink_status(folder, error).type() == fs::file_type::directory) {
      if (auto failed = remove_entry_with_retries(folder, ".vmr-complet")) return failed;
    }
  }
  return remove_entry_with_retries(versions, name);
}

}  // namespace maj
