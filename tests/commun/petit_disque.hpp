#pragma once
// A tmpfs of a given size mounted for a test: another volume, or a disk that
// fills up. Root mounts it as it is; elsewhere on Linux the test program
// runs in a user and mount namespace of its own (what `unshare -Urm` makes),
// entered at start while it has one thread, where the same mount is allowed
// without any right on the machine. When neither works, refusal() says why,
// for the test's skip message.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#if defined(__linux__)
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>
#endif

namespace vmr_tests {

#if defined(__linux__)
namespace detail {

inline bool write_proc(const char* path, const std::string& text) {
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return written;
}

// Empty when the program may mount (root, or its own namespace entered),
// else the reason. Runs once, before main: a namespace is entered only by a
// process with one thread.
inline std::string enter_own_mount_namespace() {
  if (::geteuid() == 0) return {};
  const uid_t uid = ::getuid();
  const gid_t gid = ::getgid();
  if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
    return std::string("pas root, et espace de noms utilisateur refusé (unshare : ") + std::strerror(errno) + ")";
  }
  if (!write_proc("/proc/self/setgroups", "deny") ||
      !write_proc("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
      !write_proc("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
    return std::string("pas root, et correspondance d'identités refusée dans l'espace de noms : ") + std::strerror(errno);
  }
  // Mounts made here stay here.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    return std::string("pas root, et montages non privés dans l'espace de noms : ") + std::strerror(errno);
  }
  return {};
}

inline const std::string mount_refusal = enter_own_mount_namespace();

}  // namespace detail
#endif

class SmallDisk {
 public:
  SmallDisk(const std::filesystem::path& where, const char* size) : where_(where) {
    std::filesystem::create_directories(where_);
#if defined(__linux__)
    if (!detail::mount_refusal.empty()) {
      refusal_ = detail::mount_refusal;
      return;
    }
    mounted_ = ::mount("tmpfs", where_.c_str(), "tmpfs", 0, (std::string("size=") + size).c_str()) == 0;
    if (!mounted_) refusal_ = std::string("mount tmpfs refusé : ") + std::strerror(errno);
#else
    (void)size;
    refusal_ = "pas de tmpfs sur ce système";
#endif
  }
  ~SmallDisk() {
#if defined(__linux__)
    if (mounted_) (void)::umount2(where_.c_str(), MNT_DETACH);
#endif
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  bool mounted() const { return mounted_; }
  // Why no disk was mounted (empty when it was).
  const std::string& refusal() const { return refusal_; }

 private:
  std::filesystem::path where_;
  bool mounted_ = false;
  std::string refusal_;
};

}  // namespace vmr_tests
