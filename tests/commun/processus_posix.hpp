#pragma once
// Test helpers started as processes of their own (POSIX), to be killed at a
// chosen step and waited for by the test.
#include <spawn.h>
#include <sys/types.h>

#include <string>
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

}  // namespace vmr_tests
