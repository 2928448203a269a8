// Links inside the game folder on Windows: junctions, symbolic links and any
// other reparse point are opened as themselves (FILE_FLAG_OPEN_REPARSE_POINT)
// and recognised by their attribute. A folder being emptied is held open
// without FILE_SHARE_DELETE, so it cannot be renamed away and replaced by a
// junction while its entries are deleted.
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "plateforme/plateforme.hpp"

namespace plateforme {

namespace {

// Reads GetLastError at the moment of the call, so it must come before any other system call that
// could overwrite the thread's last error.
std::error_code last_error() { return {static_cast<int>(::GetLastError()), std::system_category()}; }

// "Path not found" also counts as absent: it is the code when a parent folder is missing, not just
// the entry itself.
bool is_absent(DWORD code) { return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND; }

// Single owner of a Win32 handle. Both INVALID_HANDLE_VALUE and null count as empty, because
// different APIs use different sentinels. release() gives up ownership without closing, and
// reset() closes the current handle before taking the new one.
class Handle {
 public:
  explicit Handle(HANDLE handle = INVALID_HANDLE_VALUE) : handle_(handle) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (valid()) ::CloseHandle(handle_);
  }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
  HANDLE get() const { return handle_; }
  HANDLE release() {
    HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    return handle;
  }
  void reset(HANDLE handle) {
    if (valid()) ::CloseHandle(handle_);
    handle_ = handle;
  }

 private:
  HANDLE handle_;
};

// The folder itself, held: not a reparse point, and not renamable or
// deletable by anyone while the handle lives.
std::error_code hold_real_folder(const fs::path& folder, Handle& held) {
  // FILE_FLAG_BACKUP_SEMANTICS is needed to open a folder at all. FILE_FLAG_OPEN_REPARSE_POINT
  // opens a junction itself rather than its target. The share mode leaves out FILE_SHARE_DELETE.
  held.reset(::CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!held.valid()) return last_error();
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(held.get(), &info)) return last_error();
  // The reparse test comes before the folder test, so a junction to a folder is reported as a link
  // refusal, not accepted as a folder.
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return link_refused_error();
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return {ERROR_DIRECTORY, std::system_category()};
  return {};
}

// Only system_category codes can mean absent, so the generic link-refusal code is never mistaken
// for a missing entry.
bool is_absent(const std::error_code& error) {
  return error.category() == std::system_category() && is_absent(static_cast<DWORD>(error.value()));
}

std::error_code delete_file(const fs::path& path, DWORD attributes) {
  if (::DeleteFileW(path.c_str())) return {};
  DWORD code = ::GetLastError();
  // A read-only file refuses deletion with access denied. The read-only bit is then cleared,
  // keeping the other attribute bits from the listing, and the delete is tried once more.
  if (code == ERROR_ACCESS_DENIED && (attributes & FILE_ATTRIBUTE_READONLY) != 0 &&
      ::SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY)) {
    if (::DeleteFileW(path.c_str())) return {};
    code = ::GetLastError();
  }
  // An entry that vanished between listing and deletion counts as removed.
  if (is_absent(code)) return {};
  return {static_cast<int>(code), std::system_category()};
}

// Yields each entry's name and attributes, leaving out "." and "..". A pattern that matches
// nothing (ERROR_FILE_NOT_FOUND) gives an empty list rather than an error.
std::expected<std::vector<std::pair<std::wstring, DWORD>>, std::error_code> entries_of(const fs::path& folder) {
  std::vector<std::pair<std::wstring, DWORD>> out;
  WIN32_FIND_DATAW found{};
  const fs::path pattern = folder / L"*";
  HANDLE search = ::FindFirstFileW(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    if (::GetLastError() == ERROR_FILE_NOT_FOUND) return out;
    return std::unexpected(last_error());
  }
  do {
    const std::wstring_view name = found.cFileName;
    if (name != L"." && name != L"..") out.emplace_back(found.cFileName, found.dwFileAttributes);
  } while (::FindNextFileW(search, &found));
  // The code is taken before FindClose can overwrite it. The loop only ends when FindNextFileW
  // fails, so anything other than ERROR_NO_MORE_FILES means the listing stopped early.
  const DWORD code = ::GetLastError();
  ::FindClose(search);
  if (code != ERROR_NO_MORE_FILES) return std::unexpected(std::error_code(static_cast<int>(code), std::system_category()));
  return out;
}

// Declared ahead because remove_known and remove_real_folder call each other.
std::error_code remove_known(const fs::path& path, DWORD attributes);

// Empties a real folder held open, then deletes it once let go.
std::error_code remove_real_folder(const fs::path& path) {
  {
    // The inner scope closes the hold before RemoveDirectoryW runs, because the hold's share mode
    // denies deletion of the folder.
    Handle held;
    if (auto holding = hold_real_folder(path, held)) {
      if (is_link_refusal(holding)) {
        // Turned into a link since the listing: delete the link only.
        const DWORD attributes = ::GetFileAttributesW(path.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) return is_absent(::GetLastError()) ? std::error_code() : last_error();
        return remove_known(path, attributes);
      }
      // A folder that is already gone counts as removed.
      return is_absent(holding) ? std::error_code() : holding;
    }
    auto entries = entries_of(path);
    if (!entries) return entries.error();
    // Past an entry that cannot go, the others still do; the first error answers.
    std::error_code first;
    // Each entry is removed using the attributes from the listing. A subfolder recurses and holds
    // its own handle, so one handle stays open per level of nesting.
    for (const auto& [name, attributes] : *entries) {
      if (auto error = remove_known(path / name, attributes); error && !first) first = error;
    }
    if (first) return first;
  }
  if (!::RemoveDirectoryW(path.c_str()) && !is_absent(::GetLastError())) return last_error();
  return {};
}

// Dispatches on attributes: a reparse folder is removed as a folder, a reparse file is deleted as
// a file, a real folder is emptied recursively, and anything else is deleted as a file.
std::error_code remove_known(const fs::path& path, DWORD attributes) {
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    // A junction or a link to a folder is removed as a folder, which deletes
    // the link and leaves its target alone.
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      if (!::RemoveDirectoryW(path.c_str()) && !is_absent(::GetLastError())) return last_error();
      return {};
    }
    // A file symbolic link is deleted as a file, which removes the link and not its target.
    return delete_file(path, attributes);
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return remove_real_folder(path);
  return delete_file(path, attributes);
}

}  // namespace

// Link refusal is signalled as the generic ELOOP condition, and is_link_refusal compares by
// condition, so the two must stay in agreement.
std::error_code link_refused_error() { return std::make_error_code(std::errc::too_many_symbolic_link_levels); }

bool is_link_refusal(const std::error_code& error) { return error == std::errc::too_many_symbolic_link_levels; }

std::expected<bool, std::error_code> is_link(const fs::path& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    // A path that does not exist is reported as "not a link" rather than as an error.
    if (is_absent(::GetLastError())) return false;
    return std::unexpected(last_error());
  }
  return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

std::expected<std::FILE*, std::error_code> open_file_no_follow(const fs::path& path, const char* mode) {
  // Only "rb", "wb" and "ab" are accepted; any other mode, including null, gives invalid_argument.
  // "wb" opens with OPEN_ALWAYS instead of truncating, so an existing file is only emptied after
  // it has passed every check.
  const std::string_view kind = mode != nullptr ? mode : "";
  DWORD access = GENERIC_WRITE;
  DWORD disposition = OPEN_ALWAYS;
  int crt_flags = _O_BINARY;
  if (kind == "rb") {
    access = GENERIC_READ;
    disposition = OPEN_EXISTING;
    crt_flags |= _O_RDONLY;
  } else if (kind == "wb") {
    crt_flags |= _O_WRONLY;  // emptied once checked
  } else if (kind == "ab") {
    crt_flags |= _O_WRONLY | _O_APPEND;
  } else {
    return std::unexpected(std::make_error_code(std::errc::invalid_argument));
  }
  // The sharing of the C runtime's fopen: others may read and write.
  Handle file(::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, disposition,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file.valid()) return std::unexpected(last_error());
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(file.get(), &info)) return std::unexpected(last_error());
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return std::unexpected(link_refused_error());
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return std::unexpected(std::make_error_code(std::errc::is_a_directory));
  }
  // Only disk files pass; pipes and character devices are refused even though CreateFileW opened
  // them.
  if (::GetFileType(file.get()) != FILE_TYPE_DISK) return std::unexpected(std::make_error_code(std::errc::invalid_argument));
  // A second name of another file would be written through as well.
  if (access == GENERIC_WRITE && info.nNumberOfLinks > 1) return std::unexpected(link_refused_error());
  if (kind == "wb") {
    LARGE_INTEGER start{};
    // Truncation happens only after every refusal above, so a refused file keeps its contents.
    if (!::SetFilePointerEx(file.get(), start, nullptr, FILE_BEGIN) || !::SetEndOfFile(file.get())) {
      return std::unexpected(last_error());
    }
  }
  // On success the CRT descriptor owns the OS handle, so Handle must release it to avoid a double
  // close. On failure Handle still owns it and closes it.
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(file.get()), crt_flags);
  if (fd < 0) return std::unexpected(std::make_error_code(std::errc::too_many_files_open));
  file.release();
  std::FILE* stream = ::_fdopen(fd, mode);
  if (stream == nullptr) {
    // errno may be zero here; EIO is used instead so the returned error is never empty.
    const std::error_code error(errno != 0 ? errno : EIO, std::generic_category());
    ::_close(fd);
    return std::unexpected(error);
  }
  return stream;
}

std::error_code remove_tree_no_follow(const fs::path& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  // The attributes are those of the path itself, so a link at the top is removed as a link and its
  // target is left alone.
  if (attributes == INVALID_FILE_ATTRIBUTES) return is_absent(::GetLastError()) ? std::error_code() : last_error();
  return remove_known(path, attributes);
}

std::expected<std::vector<fs::path>, std::error_code> list_real_folder(const fs::path& folder) {
  Handle held;
  // The folder is held only while it is listed; the handle closes on return, so later use of the
  // names has no such protection.
  if (auto holding = hold_real_folder(folder, held)) return std::unexpected(holding);
  auto entries = entries_of(folder);
  if (!entries) return std::unexpected(entries.error());
  std::vector<fs::path> out;
  out.reserve(entries->size());
  for (auto& entry : *entries) out.emplace_back(std::move(entry.first));
  return out;
}

std::error_code remove_entry_of_real_folder(const fs::path& folder, const fs::path& name) {
  Handle held;
  // A missing parent folder means nothing is left to remove. A parent that is a link is refused
  // rather than followed.
  if (auto holding = hold_real_folder(folder, held)) return is_absent(holding) ? std::error_code() : holding;
  return remove_tree_no_follow(folder / name);
}

namespace {

// Returns false once something unexpected was met (then named in `tree`).
std::expected<bool, std::error_code> walk_held(const fs::path& folder, const fs::path& relative, RealTree& tree) {
  // Returns an error only for system failures. A link met at any depth, including the starting
  // folder, is recorded in tree.unexpected and ends the walk with false.
  Handle held;
  if (auto holding = hold_real_folder(folder, held)) {
    if (!is_link_refusal(holding)) return std::unexpected(holding);
    tree.unexpected = relative;
    return false;
  }
  auto entries = entries_of(folder);
  if (!entries) return std::unexpected(entries.error());
  for (const auto& [name, attributes] : *entries) {
    const fs::path inner = relative / name;
    // mingw's lstat is stat: only the attributes tell a junction apart.
    if ((attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) != 0) {
      tree.unexpected = inner;
      return false;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      auto walked = walk_held(folder / name, inner, tree);
      // Both an error and a false result are passed straight up, so the first unexpected entry
      // stops the whole walk.
      if (!walked || !*walked) return walked;
    } else {
      tree.files.push_back(inner);
    }
  }
  return true;
}

}  // namespace

std::expected<RealTree, std::error_code> walk_real_tree(const fs::path& folder) {
  RealTree tree;
  auto walked = walk_held(folder, fs::path(), tree);
  if (!walked) return std::unexpected(walked.error());
  // An empty relative path means the starting folder itself was a link. For example, walking
  // "game" when "game" is a junction returns the refusal error, whereas a junction at "game/data"
  // returns the tree with unexpected set to "data".
  if (tree.unexpected && tree.unexpected->empty()) return std::unexpected(link_refused_error());
  return tree;
}

}  // namespace plateforme
