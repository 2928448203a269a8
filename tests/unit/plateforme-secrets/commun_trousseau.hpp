#pragma once
// Runs the keyring probe in a private session, from a fresh home folder.
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "commun/dossier_temporaire.hpp"

namespace vmr_tests {

inline bool has_tool(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

inline std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Exit code of the command, or -1 when it did not exit normally.
inline int run(const std::string& command) {
  int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Environment of a fresh user: its own home, runtime and data folders.
inline std::string fresh_user_env(const TempFolder& home) {
  std::filesystem::create_directories(home / "run");
  ::chmod((home / "run").c_str(), 0700);
  return "HOME=" + quoted(home.path().string()) + " XDG_RUNTIME_DIR=" + quoted((home / "run").string()) +
         " XDG_DATA_HOME=" + quoted((home / "data").string()) + " XDG_CONFIG_HOME=" +
         quoted((home / "config").string());
}

}  // namespace vmr_tests
