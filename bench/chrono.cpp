// vmr-bench-chrono: runs one command and prints, on one line, its wall time
// and CPU time in seconds and its peak resident set in KiB, from wait4:
//   "<mur> <utilisateur> <systeme> <rss_max_kio> <code>"
// The command's own output goes where the options say (default: /dev/null),
// so that a terminal does not slow one side of a comparison.
//
//   vmr-bench-chrono [--sortie FICHIER] -- COMMANDE [ARGUMENTS...]
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

int main(int argc, char** argv) {
  std::string output = "/dev/null";
  int first = 1;
  for (; first < argc; ++first) {
    if (std::strcmp(argv[first], "--") == 0) {
      ++first;
      break;
    }
    if (std::strcmp(argv[first], "--sortie") == 0 && first + 1 < argc) {
      output = argv[++first];
    } else {
      std::fprintf(stderr, "vmr-bench-chrono [--sortie FICHIER] -- COMMANDE [ARGUMENTS...]\n");
      return 2;
    }
  }
  if (first >= argc) {
    std::fprintf(stderr, "vmr-bench-chrono : commande manquante\n");
    return 2;
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);

  const auto start = std::chrono::steady_clock::now();
  pid_t child = 0;
  const int spawned = posix_spawnp(&child, argv[first], &actions, nullptr, argv + first, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    std::fprintf(stderr, "vmr-bench-chrono : %s : %s\n", argv[first], std::strerror(spawned));
    return 127;
  }
  int status = 0;
  rusage usage{};
  while (wait4(child, &status, 0, &usage) < 0) {
  }
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::printf("%.4f %.4f %.4f %ld %d\n", wall, seconds(usage.ru_utime), seconds(usage.ru_stime), usage.ru_maxrss, code);
  return 0;
}
