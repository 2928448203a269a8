#pragma once
// Test helpers started as processes of their own (POSIX), to be killed at a
// chosen step and waited for by the test.
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace vmr_tests {

// Starts `program` with `arguments` in this environment; its process id, or -1.
inline pid_t spawn_program(const char* program, const std::vector<std::string>& arguments) {
  std::vector<std::string> texts{program};
  texts.insert(texts.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& t : texts) argv.push_back(t.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, program, nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

// What became of a helper killed once it had reached its step.
struct KilledAtStep {
  bool reached = false;  // its marker file appeared within the bound
  bool killed = false;   // it ended by the signal, not by itself
};

// Waits (at most 30 s) for the helper to write `marker`, the sign that it
// stands at the chosen step, then kills it with SIGKILL and waits for it.
inline KilledAtStep kill_at_marker(pid_t pid, const std::filesystem::path& marker) {
  using namespace std::chrono_literals;
  for (int i = 0; i < 3000 && !std::filesystem::exists(marker); ++i) std::this_thread::sleep_for(10ms);
  KilledAtStep result;
  result.reached = std::filesystem::exists(marker);
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  result.killed = WIFSIGNALED(status);
  return result;
}

}  // namespace vmr_tests
