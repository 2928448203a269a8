// Started by the Win32 layer's tests: writes its arguments (UTF-8, one a
// line), its working folder and the variable VMR_SONDE_VALEUR to the file
// named by VMR_SONDE_SORTIE, then sets the event named by VMR_SONDE_EVENEMENT.
#include <windows.h>
#include <shellapi.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

std::string utf8(const wchar_t* text) {
  int n = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return {};
  std::string out(static_cast<std::size_t>(n - 1), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
  return out;
}

std::wstring variable(const wchar_t* name) {
  wchar_t buffer[32768];
  DWORD n = ::GetEnvironmentVariableW(name, buffer, 32768);
  if (n == 0 || n >= 32768) return {};
  return std::wstring(buffer, n);
}

}  // namespace

int main() {
  int count = 0;
  wchar_t** arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  std::wstring output = variable(L"VMR_SONDE_SORTIE");
  if (arguments == nullptr || output.empty()) return 2;
  {
    std::ofstream out(std::filesystem::path(output), std::ios::binary);
    wchar_t folder[MAX_PATH * 4];
    DWORD n = ::GetCurrentDirectoryW(MAX_PATH * 4, folder);
    out << "dossier=" << (n > 0 ? utf8(folder) : std::string()) << "\n";
    out << "valeur=" << utf8(variable(L"VMR_SONDE_VALEUR").c_str()) << "\n";
    for (int i = 1; i < count; ++i) out << "arg=" << utf8(arguments[i]) << "\n";
  }
  ::LocalFree(arguments);
  HANDLE event = ::OpenEventW(EVENT_MODIFY_STATE, FALSE, variable(L"VMR_SONDE_EVENEMENT").c_str());
  if (event != nullptr) {
    ::SetEvent(event);
    ::CloseHandle(event);
  }
  return 0;
}
