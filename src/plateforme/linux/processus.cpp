// Starting a program on Linux: posix_spawn, never a shell, with the working
// folder set in the child, the signal state reset to the defaults, and a
// session of its own.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "plateforme/plateforme.hpp"
#include "plateforme/processus_regles.hpp"

extern char** environ;

namespace plateforme {

namespace {

std::string spawn_error(int error) { return std::error_code(error, std::generic_category()).message(); }

// The inherited environment with the given variables set.
std::vector<std::string> child_environment(const std::vector<std::pair<std::string, std::string>>& extra) {
  std::vector<std::string> out;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    std::string_view text(*entry);
    std::string_view name = text.substr(0, text.find('='));
    bool replaced = false;
    for (const auto& [key, value] : extra) replaced = replaced || name == key;
    if (!replaced) out.emplace_back(text);
  }
  for (const auto& [key, value] : extra) out.push_back(key + "=" + value);
  return out;
}

}  // namespace

std::expected<void, std::string> start_process(const fs::path& program, const std::vector<std::string>& arguments,
                                               const fs::path& working_folder,
                                               const std::vector<std::pair<std::string, std::string>>& extra_environment) {
  if (auto checked = check_process_inputs(arguments, extra_environment); !checked) return checked;

  std::vector<std::string> argument_texts;
  argument_texts.push_back(program.string());
  argument_texts.insert(argument_texts.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& a : argument_texts) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> environment = child_environment(extra_environment);
  std::vector<char*> envp;
  for (auto& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  if (int e = posix_spawn_file_actions_init(&actions); e != 0) return std::unexpected(spawn_error(e));
  if (int e = posix_spawnattr_init(&attributes); e != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return std::unexpected(spawn_error(e));
  }
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  int error = posix_spawn_file_actions_addchdir_np(&actions, working_folder.c_str());
  if (error == 0) error = posix_spawnattr_setsigdefault(&attributes, &all);
  if (error == 0) error = posix_spawnattr_setsigmask(&attributes, &none);
  // A session of its own: the program outlives the launcher and its terminal.
  if (error == 0) {
    error = posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSID);
  }
  pid_t pid = -1;
  if (error == 0) error = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) return std::unexpected(spawn_error(error));

  // Nobody waits for the program; a quiet thread reaps it so it leaves no zombie.
  std::thread([pid] {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {};
}

std::expected<void, std::string> start_process(const fs::path& program, const std::vector<std::string>& arguments,
                                               const fs::path& working_folder) {
  return start_process(program, arguments, working_folder, {});
}

}  // namespace plateforme
