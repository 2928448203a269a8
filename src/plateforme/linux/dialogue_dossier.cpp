// Folder picker on Linux: zenity, else kdialog, started directly (no shell)
// with the start folder and the title; its standard output is the choice.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "commun/utf8.hpp"
#include "plateforme/plateforme.hpp"

extern char** environ;

namespace plateforme {

namespace {

// Runs the program and returns what it printed, or nothing when it could not
// run or did not end with code 0 (a cancel included).
std::optional<std::string> run_and_read(const std::vector<std::string>& command) {
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  std::vector<char*> argv;
  for (const auto& part : command) argv.push_back(const_cast<char*>(part.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  int started = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  if (started != 0) {
    ::close(pipe_fds[0]);
    return std::nullopt;
  }
  std::string output;
  char buffer[4096];
  while (true) {
    ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
    if (n > 0) {
      output.append(buffer, static_cast<std::size_t>(n));
      if (output.size() > 65536) break;  // no folder path is that long
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(pipe_fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return output;
}

bool program_exists(const char* name) {
  std::string path_list = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= path_list.size()) {
    std::size_t end = path_list.find(':', start);
    std::string dir = path_list.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!dir.empty() && ::access((dir + "/" + name).c_str(), X_OK) == 0) return true;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return false;
}

}  // namespace

std::optional<fs::path> pick_folder(const fs::path& start, const std::string& title) {
  std::optional<fs::path> start_folder;
  const std::string start_text = start.string();
  if (start_text.find('\0') == std::string::npos && !start_text.empty()) {
    std::error_code error;
    for (fs::path p = start; !p.empty(); p = p.parent_path()) {
      if (fs::is_directory(p, error)) {
        start_folder = p;
        break;
      }
      if (p == p.parent_path()) break;
    }
  }
  std::vector<std::string> command;
  if (program_exists("zenity")) {
    command = {"zenity", "--file-selection", "--directory", "--title=" + title};
    // A trailing separator makes zenity open inside the folder.
    if (start_folder) command.push_back("--filename=" + (*start_folder / "").string());
  } else if (program_exists("kdialog")) {
    command = {"kdialog", "--title", title, "--getexistingdirectory", start_folder ? start_folder->string() : "."};
  } else {
    return std::nullopt;
  }
  auto output = run_and_read(command);
  if (!output) return std::nullopt;
  while (!output->empty() && (output->back() == '\n' || output->back() == '\r')) output->pop_back();
  if (output->empty() || !commun::is_valid_utf8(*output)) return std::nullopt;
  return fs::path(*output);
}

}  // namespace plateforme
