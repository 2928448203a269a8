// The installer's uninstall entry (HKCU), whose version a self-updated
// launcher brings up to its own at start.
#include <windows.h>

#include "plateforme/plateforme.hpp"
#include "plateforme/windows/texte_windows.hpp"

namespace plateforme {

namespace {

// Reads a string value in two queries: the first gets its type and byte size, the second fills a
// buffer one wide character larger, so a value stored without its closing NUL still fits. Other
// types, and values over 64 KiB, give nullopt. REG_EXPAND_SZ comes back unexpanded.
std::optional<std::wstring> read_text_value(HKEY key, const wchar_t* name) {
  DWORD type = 0;
  DWORD size = 0;
  if (::RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return std::nullopt;
  if ((type != REG_SZ && type != REG_EXPAND_SZ) || size > 64 * 1024) return std::nullopt;
  std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
  DWORD read = static_cast<DWORD>(value.size() * sizeof(wchar_t));
  if (::RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value.data()), &read) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  // read holds the bytes actually written. Trailing NULs from the terminator and the spare
  // character are dropped so that comparisons see only the text.
  value.resize(read / sizeof(wchar_t));
  while (!value.empty() && value.back() == L'\0') value.pop_back();
  return value;
}

// Same folder for Windows: case-insensitive, with or without a final separator.
std::wstring folder_key(std::wstring path) {
  for (auto& c : path) {
    if (c == L'/') c = L'\\';
  }
  while (path.size() > 3 && path.back() == L'\\') path.pop_back();
  if (!path.empty()) {
    ::CharUpperBuffW(path.data(), static_cast<DWORD>(path.size()));
  }
  return path;
}

}  // namespace

// Gives false when the key is missing, belongs to another folder or already holds this version.
// Gives true after a write, and an error text when opening or writing fails.
std::expected<bool, std::string> update_uninstall_entry_version(std::string_view key_path, std::string_view version) {
  const auto wide_key = win::widen(key_path);
  const auto wide_version = win::widen(version);
  if (!wide_key || !wide_version) return std::unexpected(std::string("texte invalide"));
  HKEY key = nullptr;
  const LSTATUS opened = ::RegOpenKeyExW(HKEY_CURRENT_USER, wide_key->c_str(), 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key);
  if (opened == ERROR_FILE_NOT_FOUND) return false;
  if (opened != ERROR_SUCCESS) return std::unexpected(win::error_text(static_cast<DWORD>(opened)));

  // The key is open from here on, and every path below reaches RegCloseKey.
  std::expected<bool, std::string> result = false;
  const auto executable = executable_path();
  const auto location = read_text_value(key, L"InstallLocation");
  // Only an entry whose InstallLocation is the running executable's folder is changed. A missing
  // DisplayVersion reads as nullopt, which differs from any version, so it gets written.
  if (executable && location && folder_key(executable->parent_path().wstring()) == folder_key(*location) &&
      read_text_value(key, L"DisplayVersion") != *wide_version) {
    // The byte size includes the terminating NUL.
    const auto size = static_cast<DWORD>((wide_version->size() + 1) * sizeof(wchar_t));
    const LSTATUS written = ::RegSetValueExW(key, L"DisplayVersion", 0, REG_SZ,
                                             reinterpret_cast<const BYTE*>(wide_version->c_str()), size);
    if (written == ERROR_SUCCESS) {
      result = true;
    } else {
      result = std::unexpected(win::error_text(static_cast<DWORD>(written)));
    }
  }
  ::RegCloseKey(key);
  return result;
}

}  // namespace plateforme
