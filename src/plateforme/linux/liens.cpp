// Links inside the game folder on Linux: every step is taken from an open
// folder descriptor with O_NOFOLLOW, so a folder checked is the folder used.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "plateforme/plateforme.hpp"

namespace plateforme {

namespace {

std::error_code errno_code() { return {errno, std::generic_category()}; }

class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

// O_NOFOLLOW reports a link as ELOOP, but a link met where O_DIRECTORY wants a
// folder may come back as ENOTDIR: both are a refused link then.
std::error_code opened_folder_error(int dirfd, const char* name) {
  const int saved = errno;
  struct stat status {};
  if (::fstatat(dirfd, name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode)) {
    return link_refused_error();
  }
  return {saved, std::generic_category()};
}

// Opens a folder without following a link at its own name.
std::expected<int, std::error_code> open_real_folder(int dirfd, const char* name) {
  const int fd = ::openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::unexpected(opened_folder_error(dirfd, name));
  return fd;
}

std::expected<std::vector<std::string>, std::error_code> names_in(int folder_fd) {
  // fdopendir takes the descriptor it is given.
  const int copy = ::dup(folder_fd);
  if (copy < 0) return std::unexpected(errno_code());
  DIR* dir = ::fdopendir(copy);
  if (dir == nullptr) {
    const std::error_code error = errno_code();
    ::close(copy);
    return std::unexpected(error);
  }
  std::vector<std::string> names;
  errno = 0;
  while (const dirent* entry = ::readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) names.emplace_back(entry->d_name);
    errno = 0;
  }
  const std::error_code error = errno != 0 ? errno_code() : std::error_code();
  ::closedir(dir);
  if (error) return std::unexpected(error);
  return names;
}

// Deletes `name` in the folder `dirfd`, a folder through descriptors opened
// without following links, so a link is only ever unlinked.
std::error_code remove_at(int dirfd, const char* name) {
  struct stat status {};
  if (::fstatat(dirfd, name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT ? std::error_code() : errno_code();
  }
  if (S_ISDIR(status.st_mode)) {
    auto opened = open_real_folder(dirfd, name);
    if (!opened) {
      // Replaced by a link since the look: unlink that instead.
      if (is_link_refusal(opened.error())) return remove_at(dirfd, name);
      return opened.error() == std::errc::no_such_file_or_directory ? std::error_code() : opened.error();
    }
    const Descriptor folder(*opened);
    auto names = names_in(folder.get());
    if (!names) return names.error();
    // Past an entry that cannot go, the others still do; the first error answers.
    std::error_code first;
    for (const std::string& inner : *names) {
      if (auto error = remove_at(folder.get(), inner.c_str()); error && !first) first = error;
    }
    if (first) return first;
    if (::unlinkat(dirfd, name, AT_REMOVEDIR) != 0 && errno != ENOENT) return errno_code();
    return {};
  }
  if (::unlinkat(dirfd, name, 0) != 0 && errno != ENOENT) return errno_code();
  return {};
}

// The folder above `path` (followed) and the name in it.
std::pair<fs::path, fs::path> split(const fs::path& path) {
  fs::path whole = path.has_filename() ? path : path.parent_path();
  fs::path parent = whole.parent_path();
  if (parent.empty()) parent = ".";
  return {parent, whole.filename()};
}

}  // namespace

std::error_code link_refused_error() { return std::make_error_code(std::errc::too_many_symbolic_link_levels); }

bool is_link_refusal(const std::error_code& error) { return error == std::errc::too_many_symbolic_link_levels; }

std::expected<bool, std::error_code> is_link(const fs::path& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) {
    if (errno == ENOENT) return false;
    return std::unexpected(errno_code());
  }
  return S_ISLNK(status.st_mode);
}

std::expected<std::FILE*, std::error_code> open_file_no_follow(const fs::path& path, const char* mode) {
  const std::string_view kind = mode != nullptr ? mode : "";
  int flags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;  // a FIFO put there must not hang the opening
  bool writing = true;
  if (kind == "rb") {
    flags |= O_RDONLY;
    writing = false;
  } else if (kind == "wb") {
    flags |= O_WRONLY | O_CREAT;  // emptied once checked
  } else if (kind == "ab") {
    flags |= O_WRONLY | O_CREAT | O_APPEND;
  } else {
    return std::unexpected(std::make_error_code(std::errc::invalid_argument));
  }
  Descriptor fd(::open(path.c_str(), flags, 0666));
  if (fd.get() < 0) return std::unexpected(errno_code());
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0) return std::unexpected(errno_code());
  if (!S_ISREG(status.st_mode)) {
    return std::unexpected(std::make_error_code(S_ISDIR(status.st_mode) ? std::errc::is_a_directory
                                                                        : std::errc::invalid_argument));
  }
  // A second name of another file would be written through as well.
  if (writing && status.st_nlink > 1) return std::unexpected(link_refused_error());
  if (kind == "wb" && ::ftruncate(fd.get(), 0) != 0) return std::unexpected(errno_code());
  const int file_flags = ::fcntl(fd.get(), F_GETFL);
  if (file_flags < 0 || ::fcntl(fd.get(), F_SETFL, file_flags & ~O_NONBLOCK) != 0) {
    return std::unexpected(errno_code());
  }
  std::FILE* file = ::fdopen(fd.get(), mode);
  if (file == nullptr) return std::unexpected(errno_code());
  fd.release();
  return file;
}

std::error_code remove_tree_no_follow(const fs::path& path) {
  const auto [parent, name] = split(path);
  const Descriptor folder(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() < 0) return errno == ENOENT ? std::error_code() : errno_code();
  return remove_at(folder.get(), name.c_str());
}

std::expected<std::vector<fs::path>, std::error_code> list_real_folder(const fs::path& folder) {
  auto opened = open_real_folder(AT_FDCWD, folder.c_str());
  if (!opened) return std::unexpected(opened.error());
  const Descriptor held(*opened);
  auto names = names_in(held.get());
  if (!names) return std::unexpected(names.error());
  std::vector<fs::path> out;
  out.reserve(names->size());
  for (std::string& name : *names) out.emplace_back(std::move(name));
  return out;
}

std::error_code remove_entry_of_real_folder(const fs::path& folder, const fs::path& name) {
  auto opened = open_real_folder(AT_FDCWD, folder.c_str());
  if (!opened) return opened.error() == std::errc::no_such_file_or_directory ? std::error_code() : opened.error();
  const Descriptor held(*opened);
  return remove_at(held.get(), name.c_str());
}

namespace {

// Returns false once something unexpected was met (then named in `tree`).
std::expected<bool, std::error_code> walk_at(int folder_fd, const fs::path& relative, RealTree& tree) {
  auto names = names_in(folder_fd);
  if (!names) return std::unexpected(names.error());
  for (const std::string& name : *names) {
    const fs::path inner = relative / name;
    struct stat status {};
    if (::fstatat(folder_fd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;
      return std::unexpected(errno_code());
    }
    if (S_ISDIR(status.st_mode)) {
      auto opened = open_real_folder(folder_fd, name.c_str());
      if (!opened) {
        if (!is_link_refusal(opened.error())) return std::unexpected(opened.error());
        tree.unexpected = inner;
        return false;
      }
      const Descriptor held(*opened);
      auto walked = walk_at(held.get(), inner, tree);
      if (!walked || !*walked) return walked;
    } else if (S_ISREG(status.st_mode) && status.st_nlink == 1) {
      tree.files.push_back(inner);
    } else {
      tree.unexpected = inner;
      return false;
    }
  }
  return true;
}

}  // namespace

std::expected<RealTree, std::error_code> walk_real_tree(const fs::path& folder) {
  auto opened = open_real_folder(AT_FDCWD, folder.c_str());
  if (!opened) return std::unexpected(opened.error());
  const Descriptor held(*opened);
  RealTree tree;
  auto walked = walk_at(held.get(), fs::path(), tree);
  if (!walked) return std::unexpected(walked.error());
  return tree;
}

}  // namespace plateforme
