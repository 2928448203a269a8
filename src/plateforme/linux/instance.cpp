// Single instance on Linux: an flock on a file in the user's runtime folder
// stands in for the per-logon named mutex; X11 finds and raises the window.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "plateforme/plateforme.hpp"
#include "plateforme/linux/dossier_verrou.hpp"

namespace plateforme {

namespace linux_detail {

int open_private_folder(const fs::path& folder) {
  const bool made = ::mkdir(folder.c_str(), 0700) == 0;
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st {};
  const bool owned = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
  // A folder just made may have lost bits to the umask; one found must already be private.
  if (owned && made && ::fchmod(fd, 0700) == 0) return fd;
  if (owned && !made && (st.st_mode & 0777) == 0700) return fd;
  ::close(fd);
  return -1;
}

}  // namespace linux_detail

namespace {

// The folder of the locks, open; -1 when there is none fit for them.
int open_runtime_folder() {
  if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg != nullptr && *xdg != '\0') {
    const int fd = ::open(xdg, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) return fd;
  }
  return linux_detail::open_private_folder(fs::path("/tmp") / ("velmora-" + std::to_string(::getuid())));
}

// Opens the lock file and tries to take it. -1 when held elsewhere or on
// error, a refused folder included: a second launcher is then not started.
int take_lock(const char* name) {
  const int folder = open_runtime_folder();
  if (folder < 0) return -1;
  const int fd = ::openat(folder, name, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  ::close(folder);
  if (fd < 0) return -1;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool lock_is_held(const char* name) {
  const int folder = open_runtime_folder();
  if (folder < 0) return false;
  const int fd = ::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  ::close(folder);
  if (fd < 0) return false;
  bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return held;
}

std::string window_title(Display* display, Window window) {
  Atom net_wm_name = XInternAtom(display, "_NET_WM_NAME", False);
  Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  std::string title;
  if (XGetWindowProperty(display, window, net_wm_name, 0, 1024, False, utf8, &type, &format, &count, &after,
                         &data) == Success &&
      data != nullptr) {
    title.assign(reinterpret_cast<char*>(data), count);
    XFree(data);
    if (!title.empty()) return title;
  }
  char* name = nullptr;
  if (XFetchName(display, window, &name) != 0 && name != nullptr) {
    title = name;
    XFree(name);
  }
  return title;
}

// Depth-first search below the root: window managers reparent clients.
Window find_window(Display* display, Window from, const std::string& title, int depth) {
  if (window_title(display, from) == title) return from;
  if (depth > 4) return 0;
  Window root, parent;
  Window* children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(display, from, &root, &parent, &children, &count) == 0) return 0;
  Window found = 0;
  for (unsigned int i = 0; i < count && found == 0; ++i) found = find_window(display, children[i], title, depth + 1);
  if (children != nullptr) XFree(children);
  return found;
}

}  // namespace

bool try_take_instance_lock() {
  // The descriptor is never closed: the lock lasts as long as the process.
  static int held = -1;
  if (held >= 0) return true;
  held = take_lock("VelmoraLauncher.lock");
  return held >= 0;
}

bool try_take_game_lock() {
  static int held = -1;
  if (held >= 0) return true;
  held = take_lock("VelmoraClient.lock");
  return held >= 0;
}

bool game_is_running() { return lock_is_held("VelmoraClient.lock"); }

// A second console run finds the lock taken by the first: it is marked already.
void mark_console_tool_running() { (void)take_lock("VelmoraMajConsole.lock"); }

bool console_tool_is_running() { return lock_is_held("VelmoraMajConsole.lock"); }

void bring_existing_window_forward(const std::string& title) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return;
  Window root = DefaultRootWindow(display);
  Window window = find_window(display, root, title, 0);
  if (window != 0) {
    XMapRaised(display, window);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = 1;  // from an application
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(display);
  }
  XCloseDisplay(display);
}

}  // namespace plateforme
