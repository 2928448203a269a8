/*
 * Gives each test its own folder under the system's temporary directory and deletes it with
 * everything inside when the TempFolder is destroyed. read_file and write_file move whole files as
 * raw bytes. ScopedEnv restores a variable's earlier value, or its absence, on destruction.
 */
#pragma once
// A fresh folder per test, removed afterwards.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "plateforme/plateforme.hpp"

namespace vmr_tests {

class TempFolder {
 public:
  TempFolder() {
    auto made = plateforme::create_unique_folder(std::filesystem::temp_directory_path(), "vmr-test-");
    // When no folder could be made, path_ stays empty, so operator/ then yields bare relative
    // names.
    path_ = made ? *made : std::filesystem::path();
  }
  ~TempFolder() {
    std::error_code ignored;
    // Folders made read-only by a test must not survive it.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  // A copy would delete the same folder a second time.
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened reads as an empty string.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_file(const std::filesystem::path& path, const std::string& content) {
  // Missing parent folders are made first, so a test can write deep paths in one call.
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

// Sets an environment variable for the scope of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // had_ tells an unset variable apart from one set to an empty string, so the destructor can
    // unset it again.
    if (const char* old = std::getenv(name)) old_ = old, had_ = true;
    // A null value unsets the variable for the object's lifetime.
    plateforme::set_environment_variable(name, value ? std::optional<std::string>(value) : std::nullopt);
  }
  ~ScopedEnv() {
    plateforme::set_environment_variable(name_, had_ ? std::optional<std::string>(old_) : std::nullopt);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::string old_;
  bool had_ = false;
};

}  // namespace vmr_tests
