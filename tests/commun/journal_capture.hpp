#pragma once
// The log of the test program, in a folder of its own removed at exit; a
// test starts from an empty log (clear_log) or reads what it added (log_since).
#include <cstdlib>
#include <filesystem>
#include <string>

#include "commun/dossier_temporaire.hpp"
#include "journal/journal.hpp"
#include "plateforme/plateforme.hpp"

namespace vmr_tests {

namespace detail {
inline std::filesystem::path& log_folder() {
  static std::filesystem::path folder;
  return folder;
}
inline void remove_log_folder() {
  std::error_code ignored;
  std::filesystem::remove_all(log_folder(), ignored);
}
}  // namespace detail

inline const std::filesystem::path& test_log_path() {
  static const std::filesystem::path path = [] {
    auto made = plateforme::create_unique_folder(std::filesystem::temp_directory_path(), "vmr-journal-");
    detail::log_folder() = made ? *made : std::filesystem::temp_directory_path();
    if (made) std::atexit(detail::remove_log_folder);
    auto p = detail::log_folder() / "launcher.log";
    journal::set_log_path(p);
    return p;
  }();
  return path;
}

inline void clear_log() { write_file(test_log_path(), ""); }
inline std::string log_text() { return read_file(test_log_path()); }
// For the tests that read what one call wrote: the size before it, then the rest.
inline std::size_t log_size() { return log_text().size(); }
inline std::string log_since(std::size_t offset) { return log_text().substr(offset); }

}  // namespace vmr_tests
