#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "plateforme/plateforme.hpp"

namespace plateforme {

FileErrorKind classify_file_error(const std::error_code& error) {
  if (error.category() != std::generic_category() && error.category() != std::system_category()) {
    return FileErrorKind::other;
  }
  switch (error.value()) {
    case EACCES: case EPERM: case EBUSY: case ETXTBSY: case EAGAIN: case ENOTEMPTY:
      return FileErrorKind::transient;
    case ENOSPC: case EDQUOT:
      return FileErrorKind::disk_full;
    case EXDEV:
      return FileErrorKind::other_volume;
    default:
      return FileErrorKind::other;
  }
}

bool files_have_execute_bits() { return true; }

void start_writeback(int file_descriptor, std::uint64_t offset, std::uint64_t length) {
  (void)::sync_file_range(file_descriptor, static_cast<off64_t>(offset), static_cast<off64_t>(length),
                          SYNC_FILE_RANGE_WRITE);
}

std::expected<std::uint64_t, std::error_code> free_space_for_user(const fs::path& path) {
  struct statvfs info {};
  if (::statvfs(path.c_str(), &info) != 0) return std::unexpected(std::error_code(errno, std::generic_category()));
  return static_cast<std::uint64_t>(info.f_bavail) * static_cast<std::uint64_t>(info.f_frsize);
}

namespace {

std::error_code errno_code() { return {errno, std::generic_category()}; }

// The bytes from `in` to `out` by the kernel when it can, else by a buffer.
// Each failing call reports its own errno: a full disk stays ENOSPC (the
// standard library's copy reports a short copy as an I/O error).
std::error_code copy_contents(int in, int out) {
  // A clone shares the blocks (Btrfs, XFS): no data is copied at all.
  if (::ioctl(out, FICLONE, in) == 0) return {};
  bool in_kernel = true;
  std::vector<char> buffer;
  while (true) {
    if (in_kernel) {
      const ssize_t copied = ::copy_file_range(in, nullptr, out, nullptr, std::size_t(1) << 30, 0);
      if (copied > 0) continue;
      if (copied == 0) return {};
      if (errno == EINTR) continue;
      if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP && errno != EPERM) {
        return errno_code();
      }
      in_kernel = false;  // not between these files: read and write
      buffer.resize(1 << 20);
    }
    const ssize_t got = ::read(in, buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno_code();
    }
    if (got == 0) return {};
    for (ssize_t written = 0; written < got;) {
      const ssize_t put = ::write(out, buffer.data() + written, static_cast<std::size_t>(got - written));
      if (put < 0) {
        if (errno == EINTR) continue;
        return errno_code();
      }
      written += put;
    }
  }
}

}  // namespace

std::error_code copy_file_replacing(const fs::path& from, const fs::path& to) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return errno_code();
  struct stat status {};
  if (::fstat(in, &status) != 0) {
    const std::error_code error = errno_code();
    ::close(in);
    return error;
  }
  if (S_ISDIR(status.st_mode)) {
    ::close(in);
    return std::make_error_code(std::errc::is_a_directory);
  }
  // Opening a file over itself would empty it.
  if (struct stat target {}; ::stat(to.c_str(), &target) == 0 && target.st_dev == status.st_dev &&
                             target.st_ino == status.st_ino) {
    ::close(in);
    return std::make_error_code(std::errc::file_exists);
  }
  const mode_t mode = status.st_mode & 07777;
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (out < 0) {
    const std::error_code error = errno_code();
    ::close(in);
    return error;
  }
  // The copy carries the source's permissions, as a replaced file would.
  std::error_code error = ::fchmod(out, mode) == 0 ? std::error_code() : errno_code();
  if (!error) error = copy_contents(in, out);
  if (::close(out) != 0 && !error) error = errno_code();
  ::close(in);
  return error;
}

std::error_code rename_replacing(const fs::path& from, const fs::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return {errno, std::generic_category()};
  return {};
}

std::error_code set_aside_running_executable(const fs::path& executable, const fs::path& aside) {
  // A second link: the program's path is never empty, and the rename that
  // puts the new program there replaces it in one step.
  if (::link(executable.c_str(), aside.c_str()) == 0) return {};
  if (::rename(executable.c_str(), aside.c_str()) != 0) return {errno, std::generic_category()};
  return {};
}

std::error_code check_renamable(const fs::path& file) {
  struct stat status{};
  if (::lstat(file.c_str(), &status) != 0) return {errno, std::generic_category()};
  return {};
}

std::FILE* open_file(const fs::path& path, const char* mode) { return std::fopen(path.c_str(), mode); }

std::error_code flush_to_disk(int file_descriptor) {
  if (::fsync(file_descriptor) != 0) return {errno, std::generic_category()};
  return {};
}

namespace {

template <typename Flush>
std::error_code with_folder_descriptor(const fs::path& folder, Flush flush) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return {errno, std::generic_category()};
  std::error_code error;
  if (flush(fd) != 0) error = {errno, std::generic_category()};
  ::close(fd);
  return error;
}

}  // namespace

// One syncfs instead of a flush per file: the file system writes the whole
// tree's data and folders in one go (an fsync per file costs about six times
// the time of the data itself on this kind of disk).
std::error_code flush_tree_to_disk(const fs::path& folder) { return with_folder_descriptor(folder, ::syncfs); }

std::error_code flush_folder_to_disk(const fs::path& folder) { return with_folder_descriptor(folder, ::fsync); }

std::error_code append_to_file(const fs::path& path, std::string_view bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return {errno, std::generic_category()};
  std::error_code error;
  ssize_t written = ::write(fd, bytes.data(), bytes.size());
  if (written < 0) {
    error = {errno, std::generic_category()};
  } else if (static_cast<std::size_t>(written) != bytes.size()) {
    error = std::make_error_code(std::errc::io_error);
  }
  ::close(fd);
  return error;
}

std::expected<fs::path, std::error_code> create_unique_folder(const fs::path& parent, const std::string& prefix) {
  std::string pattern = (parent / (prefix + "XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) return std::unexpected(std::error_code(errno, std::generic_category()));
  return fs::path(pattern);
}

}  // namespace plateforme
