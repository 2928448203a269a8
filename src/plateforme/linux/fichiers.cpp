#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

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

std::error_code copy_file_replacing(const fs::path& from, const fs::path& to) {
  std::error_code error;
  fs::copy_file(from, to, fs::copy_options::overwrite_existing, error);
  return error;
}

std::error_code rename_replacing(const fs::path& from, const fs::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return {errno, std::generic_category()};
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
