// vmr-bench-observateur: starts a window program on the current X display and
// watches its top-level windows from outside, with the DAMAGE extension: every
// buffer swap of a GL window under Xvfb draws into the window, and each
// drawing is one damage report. Nothing in the program watched is changed.
//
//   premiere-image [--erreurs FICHIER] -- COMMANDE...
//       Prints "carte <s> image <s>": seconds from the start of the program
//       to its window being mapped, and to the first drawing that leaves the
//       window not of one colour (its first frame is visible). Then ends the
//       program with SIGTERM.
//   inactif --attente S --duree S [--erreurs FICHIER] -- COMMANDE...
//       Lets the program settle for S seconds, then counts over the next S
//       seconds the drawings into its windows and its CPU time. Prints
//       "images <n> cpu <s> intervalle_moyen <s> images_avant <n> fin <code>",
//       where fin is the exit code after SIGTERM (128+signal when it had to
//       be killed).
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// A window may go away between an event and our request about it.
int ignore_x_errors(Display*, XErrorEvent*) { return 0; }

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

struct Watched {
  Damage damage = 0;
  bool mapped = false;
};

struct Options {
  std::string mode;
  double settle = 10;
  double span = 60;
  std::string errors = "/dev/null";
  std::vector<char*> command;
};

std::optional<Options> read_options(int argc, char** argv) {
  if (argc < 2) return std::nullopt;
  Options o;
  o.mode = argv[1];
  int i = 2;
  for (; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--") {
      ++i;
      break;
    }
    if (i + 1 >= argc) return std::nullopt;
    if (a == "--attente") o.settle = std::atof(argv[++i]);
    else if (a == "--duree") o.span = std::atof(argv[++i]);
    else if (a == "--erreurs") o.errors = argv[++i];
    else return std::nullopt;
  }
  for (; i < argc; ++i) o.command.push_back(argv[i]);
  if (o.command.empty() || (o.mode != "premiere-image" && o.mode != "inactif")) return std::nullopt;
  o.command.push_back(nullptr);
  return o;
}

// utime + stime of the whole process, all threads, in seconds.
double cpu_seconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(in, line);
  const auto close = line.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(line.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int n = 3; fields >> field; ++n) {
    if (n == 14) utime = std::stoull(field);
    if (n == 15) {
      stime = std::stoull(field);
      break;
    }
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

bool drawn_something(Display* display, Window window) {
  XWindowAttributes attributes;
  if (XGetWindowAttributes(display, window, &attributes) == 0 || attributes.map_state != IsViewable) return false;
  XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                            static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  if (image == nullptr) return false;
  const unsigned long first = XGetPixel(image, 0, 0);
  bool varied = false;
  for (int y = 0; y < image->height && !varied; y += 3) {
    for (int x = 0; x < image->width; x += 3) {
      if (XGetPixel(image, x, y) != first) {
        varied = true;
        break;
      }
    }
  }
  XDestroyImage(image);
  return varied;
}

// Ends the program: SIGTERM, then SIGKILL after 10 s. Returns its exit code,
// 128 + signal when a signal ended it.
int stop(pid_t child) {
  kill(child, SIGTERM);
  int status = 0;
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (Clock::now() >= deadline) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      break;
    }
    usleep(10000);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

int main(int argc, char** argv) {
  auto options = read_options(argc, argv);
  if (!options) {
    std::fprintf(stderr,
                 "vmr-bench-observateur premiere-image [--erreurs FICHIER] -- COMMANDE...\n"
                 "vmr-bench-observateur inactif --attente S --duree S [--erreurs FICHIER] -- COMMANDE...\n");
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "pas d'affichage X\n");
    return 1;
  }
  int damage_event = 0, damage_error = 0;
  if (!XDamageQueryExtension(display, &damage_event, &damage_error)) {
    std::fprintf(stderr, "l'affichage n'a pas l'extension DAMAGE\n");
    return 1;
  }
  XSetErrorHandler(ignore_x_errors);
  const Window root = DefaultRootWindow(display);
  XSelectInput(display, root, SubstructureNotifyMask);
  XSync(display, False);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, options->errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const auto start = Clock::now();
  pid_t child = 0;
  const int spawned = posix_spawnp(&child, options->command[0], &actions, nullptr, options->command.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    std::fprintf(stderr, "%s : %s\n", options->command[0], std::strerror(spawned));
    return 1;
  }

  const bool first_frame_mode = options->mode == "premiere-image";
  const double settle = options->settle;
  const double end = options->settle + options->span;
  std::map<Window, Watched> windows;
  std::optional<double> mapped_at, frame_at;
  std::vector<double> frames;  // times of drawings into a mapped window
  double cpu_before = -1, cpu_after = -1;
  int exit_code = -1;

  for (;;) {
    const double now = seconds_since(start);
    if (first_frame_mode && frame_at) break;
    if (first_frame_mode && now > 60) break;
    if (!first_frame_mode) {
      if (cpu_before < 0 && now >= settle) cpu_before = cpu_seconds(child);
      if (now >= end) {
        cpu_after = cpu_seconds(child);
        break;
      }
    }
    int status = 0;
    if (waitpid(child, &status, WNOHANG) == child) {
      exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      break;
    }
    if (XPending(display) == 0) {
      pollfd descriptor{ConnectionNumber(display), POLLIN, 0};
      double wait = 0.1;
      if (!first_frame_mode) wait = std::min(wait, std::max(0.0, (cpu_before < 0 ? settle : end) - now));
      poll(&descriptor, 1, static_cast<int>(wait * 1000) + 1);
      if (XPending(display) == 0) continue;
    }
    XEvent event;
    XNextEvent(display, &event);
    const double when = seconds_since(start);
    if (event.type == CreateNotify && event.xcreatewindow.parent == root && !event.xcreatewindow.override_redirect) {
      Watched& w = windows[event.xcreatewindow.window];
      w.damage = XDamageCreate(display, event.xcreatewindow.window, XDamageReportNonEmpty);
    } else if (event.type == MapNotify) {
      auto found = windows.find(event.xmap.window);
      if (found == windows.end()) continue;
      found->second.mapped = true;
      if (!mapped_at) mapped_at = when;
      if (first_frame_mode && !frame_at && drawn_something(display, event.xmap.window)) frame_at = when;
    } else if (event.type == UnmapNotify) {
      auto found = windows.find(event.xunmap.window);
      if (found != windows.end()) found->second.mapped = false;
    } else if (event.type == DestroyNotify) {
      windows.erase(event.xdestroywindow.window);
    } else if (event.type == damage_event + XDamageNotify) {
      const auto* notify = reinterpret_cast<const XDamageNotifyEvent*>(&event);
      XDamageSubtract(display, notify->damage, None, None);
      auto found = windows.find(notify->drawable);
      if (found == windows.end() || !found->second.mapped) continue;
      frames.push_back(when);
      if (first_frame_mode && !frame_at && drawn_something(display, notify->drawable)) frame_at = when;
    }
  }

  if (exit_code < 0) exit_code = stop(child);
  XCloseDisplay(display);

  if (first_frame_mode) {
    if (!mapped_at || !frame_at) {
      std::fprintf(stderr, "aucune image vue (code de fin %d)\n", exit_code);
      return 1;
    }
    std::printf("carte %.4f image %.4f\n", *mapped_at, *frame_at);
    return 0;
  }
  if (cpu_before < 0 || cpu_after < 0) {
    std::fprintf(stderr, "le programme s'est arrêté avant la fin de la mesure (code %d)\n", exit_code);
    return 1;
  }
  std::size_t before = 0, during = 0;
  double first = 0, last = 0;
  for (double t : frames) {
    if (t < settle) {
      ++before;
    } else if (t < end) {
      if (during == 0) first = t;
      last = t;
      ++during;
    }
  }
  const double interval = during >= 2 ? (last - first) / static_cast<double>(during - 1) : 0;
  std::printf("images %zu cpu %.3f intervalle_moyen %.2f images_avant %zu fin %d\n", during, cpu_after - cpu_before,
              interval, before, exit_code);
  return 0;
}
