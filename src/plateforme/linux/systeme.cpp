#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "commun/utf8.hpp"
#include "plateforme/plateforme.hpp"

namespace plateforme {

void limit_allocator_retention() {
  // glibc raises its mmap threshold to the size of each large block freed,
  // after which pictures of a news refresh come from the heap and stay there:
  // measured over a soak, the footprint swung by 30 MB and peaked 40 MB
  // higher than with a fixed threshold and two arenas.
  ::mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  ::mallopt(M_ARENA_MAX, 2);
}

void write_text(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

std::optional<std::string> environment_variable(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  std::string text(value);
  if (!commun::is_valid_utf8(text)) return std::nullopt;
  return text;
}

bool set_environment_variable(const std::string& name, const std::optional<std::string>& value) {
  if (value) return ::setenv(name.c_str(), value->c_str(), 1) == 0;
  return ::unsetenv(name.c_str()) == 0;
}

std::vector<std::string> command_line_arguments(int argc, char** argv) {
  if (argv == nullptr || argc <= 0) return {};
  return std::vector<std::string>(argv, argv + argc);
}

fs::path path_from_utf8(std::string_view text) { return fs::path(text); }

std::string path_to_utf8(const fs::path& path) { return path.string(); }

bool user_language_is_french() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') continue;
    std::string text(value);
    std::string primary = text.substr(0, text.find_first_of("_.@"));
    return commun::ascii_lower(primary) == "fr";
  }
  return false;
}

std::optional<fs::path> local_app_data() {
  if (auto v = environment_variable("LOCALAPPDATA")) return fs::path(*v);
  if (auto v = environment_variable("XDG_DATA_HOME"); v && !v->empty()) return fs::path(*v);
  if (auto v = environment_variable("HOME"); v && !v->empty()) return fs::path(*v) / ".local" / "share";
  return std::nullopt;
}

std::expected<fs::path, std::error_code> executable_path() {
  std::error_code error;
  fs::path path = fs::read_symlink("/proc/self/exe", error);
  if (error) return std::unexpected(error);
  return path;
}

std::optional<fs::path> system_fonts_folder() {
  // Linux has no WINDIR: the system fonts are simply not registered.
  return std::nullopt;
}

}  // namespace plateforme
