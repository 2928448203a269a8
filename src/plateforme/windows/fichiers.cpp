// Files on Windows: the system's own error codes, free space for the user,
// copy and rename with replacement, flush to disk.
#include <windows.h>
#include <io.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "plateforme/plateforme.hpp"
#include "plateforme/windows/texte_windows.hpp"

namespace plateforme {

namespace {

std::error_code last_error() { return {static_cast<int>(::GetLastError()), std::system_category()}; }

}  // namespace

FileErrorKind classify_file_error(const std::error_code& error) {
  if (error.category() == std::system_category()) {
    switch (error.value()) {
      case ERROR_ACCESS_DENIED:      // 5
      case ERROR_SHARING_VIOLATION:  // 32
      case ERROR_LOCK_VIOLATION:     // 33
      case ERROR_DIR_NOT_EMPTY:      // 145
        return FileErrorKind::transient;
      case ERROR_HANDLE_DISK_FULL:  // 39
      case ERROR_DISK_FULL:         // 112
        return FileErrorKind::disk_full;
      case ERROR_NOT_SAME_DEVICE:  // 17
        return FileErrorKind::other_volume;
      default:
        return FileErrorKind::other;
    }
  }
  // The C runtime and the standard library report some failures as errno
  // values, which the runtime derived from the same Windows codes.
  if (error.category() == std::generic_category()) {
    switch (error.value()) {
      case EACCES:
        // The runtime turns a sharing or lock violation into EACCES, but also a
        // write-protected medium or a denied access, which no wait mends. The
        // failure just seen left the system's own code in _doserrno (read on
        // the same thread, right after it, as the retry rule does).
      {
        const unsigned long system_code = _doserrno;
        return system_code == static_cast<unsigned long>(ERROR_SHARING_VIOLATION) ||
                       system_code == static_cast<unsigned long>(ERROR_LOCK_VIOLATION)
                   ? FileErrorKind::transient
                   : FileErrorKind::other;
      }
      case EBUSY: case ENOTEMPTY:
        return FileErrorKind::transient;
      case ENOSPC:
        return FileErrorKind::disk_full;
      case EXDEV:
        return FileErrorKind::other_volume;
      default:
        return FileErrorKind::other;
    }
  }
  return FileErrorKind::other;
}

bool files_have_execute_bits() { return false; }

// Windows has no call that starts a write-back without waiting for it; its
// cache manager writes behind on its own.
void start_writeback(int, std::uint64_t, std::uint64_t) {}

std::expected<std::uint64_t, std::error_code> free_space_for_user(const fs::path& path) {
  ULARGE_INTEGER available{};
  if (!::GetDiskFreeSpaceExW(path.c_str(), &available, nullptr, nullptr)) return std::unexpected(last_error());
  return static_cast<std::uint64_t>(available.QuadPart);
}

std::error_code copy_file_replacing(const fs::path& from, const fs::path& to) {
  // No COPY_FILE_FAIL_IF_EXISTS: an existing target is replaced.
  if (!::CopyFileExW(from.c_str(), to.c_str(), nullptr, nullptr, nullptr, 0)) return last_error();
  return {};
}

std::error_code rename_replacing(const fs::path& from, const fs::path& to) {
  // No MOVEFILE_COPY_ALLOWED: across volumes this fails with error 17.
  if (!::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return last_error();
  }
  return {};
}

std::error_code set_aside_running_executable(const fs::path& executable, const fs::path& aside) {
  // Windows lets a running program's file be renamed, not replaced: the path
  // stays empty until the new program is renamed to it.
  if (!::MoveFileExW(executable.c_str(), aside.c_str(), MOVEFILE_WRITE_THROUGH)) return last_error();
  return {};
}

std::error_code check_renamable(const fs::path& file) {
  // Asking for delete access while sharing everything succeeds exactly when
  // every handle already open on the file shares deletion, which a rename needs.
  HANDLE handle = ::CreateFileW(file.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return last_error();
  ::CloseHandle(handle);
  return {};
}

std::FILE* open_file(const fs::path& path, const char* mode) {
  auto wide_mode = win::widen(mode != nullptr ? mode : "");
  if (!wide_mode) {
    errno = EINVAL;
    return nullptr;
  }
  return ::_wfopen(path.c_str(), wide_mode->c_str());
}

std::error_code flush_to_disk(int file_descriptor) {
  intptr_t handle = ::_get_osfhandle(file_descriptor);
  if (handle == -1 || handle == -2) return std::make_error_code(std::errc::bad_file_descriptor);
  if (!::FlushFileBuffers(reinterpret_cast<HANDLE>(handle))) return last_error();
  return {};
}

// Windows has no flush of a whole tree: each file is opened and flushed.
std::error_code flush_tree_to_disk(const fs::path& folder) {
  std::error_code error;
  fs::recursive_directory_iterator it(folder, error);
  if (error) return error;
  for (; it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (error) return error;
    if (!it->is_regular_file(error) || error) continue;
    HANDLE file = ::CreateFileW(it->path().c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return last_error();
    const bool flushed = ::FlushFileBuffers(file) != 0;
    const std::error_code flush_error = flushed ? std::error_code() : last_error();
    ::CloseHandle(file);
    if (flush_error) return flush_error;
  }
  return error;
}

// NTFS writes the changes of a folder to its journal before a rename that
// follows them; a folder cannot be flushed like a file there.
std::error_code flush_folder_to_disk(const fs::path&) { return {}; }

std::error_code append_to_file(const fs::path& path, std::string_view bytes) {
  if (bytes.size() > static_cast<std::size_t>(UINT_MAX)) return std::make_error_code(std::errc::file_too_large);
  // Others may read, append, rename or delete the file meanwhile (log rotation).
  HANDLE file = ::CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return last_error();
  std::error_code error;
  DWORD written = 0;
  if (!::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)) {
    error = last_error();
  } else if (written != bytes.size()) {
    error = std::make_error_code(std::errc::io_error);
  }
  ::CloseHandle(file);
  return error;
}

std::expected<fs::path, std::error_code> create_unique_folder(const fs::path& parent, const std::string& prefix) {
  static constexpr char digits[] = "0123456789abcdef";
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned char draw[6];
    if (!random_bytes(draw)) return std::unexpected(std::make_error_code(std::errc::io_error));
    std::string name = prefix;
    for (unsigned char b : draw) {
      name += digits[b >> 4];
      name += digits[b & 15];
    }
    auto wide_name = win::widen(name);
    if (!wide_name) return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    fs::path folder = parent / *wide_name;
    if (::CreateDirectoryW(folder.c_str(), nullptr)) return folder;
    if (::GetLastError() != ERROR_ALREADY_EXISTS) return std::unexpected(last_error());
  }
  return std::unexpected(std::error_code(ERROR_ALREADY_EXISTS, std::system_category()));
}

}  // namespace plateforme
