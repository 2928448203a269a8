#pragma once
// Someone else's folder, with a file in it, that a link in the game folder
// points to: whatever the launcher does, it must stay as it was.
#ifdef _WIN32
#include <windows.h>
#include <winioctl.h>
#endif

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "commun/dossier_temporaire.hpp"

namespace vmr_tests {

#ifdef _WIN32
// Wine (8.0 here) has no reparse points: the link is checked to really be one.
inline bool is_reparse_point(const std::filesystem::path& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}
#endif

// A link to a folder as another user without privilege makes one: a symbolic
// link here, a junction on Windows. False when the system cannot make it.
inline bool make_folder_link(const std::filesystem::path& target, const std::filesystem::path& link) {
#ifdef _WIN32
  const std::wstring full = std::filesystem::absolute(target).wstring();
  const std::wstring substitute = std::wstring{L'\\', L'?', L'?', L'\\'} + full;
  if (!::CreateDirectoryW(link.c_str(), nullptr)) return false;
  HANDLE folder = ::CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (folder == INVALID_HANDLE_VALUE) return false;
  // The mount-point form of REPARSE_DATA_BUFFER: both names, each ended by a NUL.
  const WORD substitute_bytes = static_cast<WORD>(substitute.size() * sizeof(wchar_t));
  const WORD print_bytes = static_cast<WORD>(full.size() * sizeof(wchar_t));
  const WORD data_length = static_cast<WORD>(8 + substitute_bytes + 2 + print_bytes + 2);
  std::vector<unsigned char> buffer(8 + data_length, 0);
  auto put16 = [&](std::size_t at, WORD value) { std::memcpy(buffer.data() + at, &value, 2); };
  const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
  std::memcpy(buffer.data(), &tag, 4);
  put16(4, data_length);
  put16(8, 0);
  put16(10, substitute_bytes);
  put16(12, static_cast<WORD>(substitute_bytes + 2));
  put16(14, print_bytes);
  std::memcpy(buffer.data() + 16, substitute.data(), substitute_bytes);
  std::memcpy(buffer.data() + 16 + substitute_bytes + 2, full.data(), print_bytes);
  DWORD returned = 0;
  const bool made = ::DeviceIoControl(folder, FSCTL_SET_REPARSE_POINT, buffer.data(), static_cast<DWORD>(buffer.size()),
                                      nullptr, 0, &returned, nullptr) != 0;
  ::CloseHandle(folder);
  if (!made || !is_reparse_point(link)) {
    ::RemoveDirectoryW(link.c_str());
    return false;
  }
  return true;
#else
  std::error_code error;
  std::filesystem::create_directory_symlink(target, link, error);
  return !error;
#endif
}

// A link to a file (on Windows it needs a privilege or developer mode).
inline bool make_file_link(const std::filesystem::path& target, const std::filesystem::path& link) {
#ifdef _WIN32
  return ::CreateSymbolicLinkW(link.c_str(), target.c_str(), 0x2 /* unprivileged, where allowed */) &&
         is_reparse_point(link);
#else
  std::error_code error;
  std::filesystem::create_symlink(target, link, error);
  return !error;
#endif
}

class Sentinel {
 public:
  explicit Sentinel(std::filesystem::path folder) : folder_(std::move(folder)) {
    write_file(file(), content());
  }
  const std::filesystem::path& folder() const { return folder_; }
  std::filesystem::path file() const { return folder_ / "precieux.txt"; }
  static std::string content() { return "à garder"; }

  // Its file is still there, unchanged (other entries may have been put
  // beside it by whoever made the link).
  bool intact() const { return std::filesystem::is_regular_file(file()) && read_file(file()) == content(); }
  std::string listing() const {
    std::string out;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder_, error), end; !error && it != end; it.increment(error)) {
      out += it->path().filename().string() + " ";
    }
    return out + "| " + read_file(file());
  }

 private:
  std::filesystem::path folder_;
};

}  // namespace vmr_tests
