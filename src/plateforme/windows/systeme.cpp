// Language, folders, environment and the running executable on Windows.
#include <windows.h>

#include <io.h>
#include <shellapi.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <cwchar>

#include "plateforme/plateforme.hpp"
#include "plateforme/windows/texte_windows.hpp"

namespace plateforme {

void limit_allocator_retention() {
  // The Windows heap already hands large blocks straight back to the system.
}

void write_text(std::FILE* stream, std::string_view text) {
  std::fflush(stream);
  const int descriptor = _fileno(stream);
  HANDLE handle = descriptor >= 0 ? reinterpret_cast<HANDLE>(_get_osfhandle(descriptor)) : INVALID_HANDLE_VALUE;
  // A console handle opened for writing only fails GetConsoleMode: a
  // character device is tried as a console, and takes the bytes when it is
  // not one (NUL, a serial port).
  if (handle != INVALID_HANDLE_VALUE && handle != nullptr && ::GetFileType(handle) == FILE_TYPE_CHAR) {
    // The console shows UTF-16 whatever its code page; bytes would be read in
    // its code page (850 or 437 for a French or English system).
    if (auto wide = win::widen(text)) {
      const wchar_t* data = wide->data();
      std::size_t left = wide->size();
      bool console = true;
      while (left > 0) {
        DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(left, 8192));
        if (chunk < left && data[chunk - 1] >= 0xD800 && data[chunk - 1] <= 0xDBFF) --chunk;  // a pair stays whole
        DWORD written = 0;
        if (!::WriteConsoleW(handle, data, chunk, &written, nullptr) || written == 0) {
          console = data != wide->data();  // refused from the start: not a console
          break;
        }
        data += written;
        left -= written;
      }
      if (console) return;
    }
  }
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

std::optional<std::string> environment_variable(const std::string& name) {
  auto wide_name = win::widen(name);
  if (!wide_name || wide_name->empty() || wide_name->find(L'=') != std::wstring::npos) return std::nullopt;
  std::wstring value(256, L'\0');
  while (true) {
    ::SetLastError(ERROR_SUCCESS);
    DWORD length = ::GetEnvironmentVariableW(wide_name->c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (length == 0) {
      if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();  // set and empty
    }
    if (length < value.size()) {
      value.resize(length);
      return win::narrow(value);
    }
    value.resize(length);  // too small: length is the size needed, NUL included
  }
}

bool set_environment_variable(const std::string& name, const std::optional<std::string>& value) {
  auto wide_name = win::widen(name);
  if (!wide_name || wide_name->empty() || wide_name->find(L'=') != std::wstring::npos) return false;
  // Through the C runtime, which keeps its own copy in step with the process's.
  if (!value) return ::_wputenv_s(wide_name->c_str(), L"") == 0;
  auto wide_value = win::widen(*value);
  if (!wide_value) return false;
  if (wide_value->empty()) {
    // The runtime would take an empty value as a removal.
    return ::SetEnvironmentVariableW(wide_name->c_str(), L"") != 0;
  }
  return ::_wputenv_s(wide_name->c_str(), wide_value->c_str()) == 0;
}

std::vector<std::string> command_line_arguments(int argc, char** argv) {
  // The narrow argv is in the ANSI code page: read the UTF-16 command line.
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide == nullptr) {
    if (argv == nullptr || argc <= 0) return {};
    return std::vector<std::string>(argv, argv + argc);
  }
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) out.push_back(win::narrow(wide[i]).value_or(std::string()));
  ::LocalFree(wide);
  return out;
}

fs::path path_from_utf8(std::string_view text) {
  // Invalid UTF-8 cannot name a file: it gives a path no file has.
  auto wide = win::widen(text);
  return wide ? fs::path(*wide) : fs::path(L"\uFFFD");
}

std::string path_to_utf8(const fs::path& path) {
  // An unpaired surrogate becomes U+FFFD.
  const std::wstring& wide = path.native();
  if (auto text = win::narrow(wide)) return *text;
  std::wstring cleaned;
  for (std::size_t i = 0; i < wide.size(); ++i) {
    wchar_t c = wide[i];
    bool high = c >= 0xD800 && c <= 0xDBFF, low = c >= 0xDC00 && c <= 0xDFFF;
    if (high && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF) {
      cleaned += c;
      cleaned += wide[++i];
    } else {
      cleaned += (high || low) ? L'\uFFFD' : c;
    }
  }
  return win::narrow(cleaned).value_or(std::string());
}

bool user_language_is_french() {
  LANGID language = ::GetUserDefaultUILanguage();
  return PRIMARYLANGID(language) == LANG_FRENCH;
}

std::optional<fs::path> local_app_data() {
  auto value = environment_variable("LOCALAPPDATA");
  if (!value) return std::nullopt;
  auto wide = win::widen(*value);
  if (!wide) return std::nullopt;
  return fs::path(*wide);
}

std::expected<fs::path, std::error_code> executable_path() {
  std::wstring buffer(MAX_PATH, L'\0');
  while (true) {
    DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return std::unexpected(std::error_code(static_cast<int>(::GetLastError()), std::system_category()));
    if (length < buffer.size()) {
      buffer.resize(length);
      return fs::path(buffer);
    }
    if (buffer.size() >= 32768) {
      return std::unexpected(std::error_code(ERROR_INSUFFICIENT_BUFFER, std::system_category()));
    }
    buffer.resize(buffer.size() * 2);
  }
}

std::optional<fs::path> system_fonts_folder() {
  auto windir = environment_variable("WINDIR");
  if (!windir || windir->empty()) return std::nullopt;
  auto wide = win::widen(*windir);
  if (!wide) return std::nullopt;
  return fs::path(*wide) / L"Fonts";
}

}  // namespace plateforme
