#pragma once
// The log of the test program, in a file of its own; each test starts from
// an empty log.
#include <unistd.h>

#include <filesystem>
#include <string>

#include "commun/dossier_temporaire.hpp"
#include "journal/journal.hpp"

namespace vmr_tests {

inline const std::filesystem::path& test_log_path() {
  static const std::filesystem::path path = [] {
    auto p = std::filesystem::temp_directory_path() / ("vmr-journal-" + std::to_string(::getpid()) + ".log");
    std::filesystem::remove(p);
    journal::set_log_path(p);
    return p;
  }();
  return path;
}

inline void clear_log() { write_file(test_log_path(), ""); }
inline std::string log_text() { return read_file(test_log_path()); }

}  // namespace vmr_tests
