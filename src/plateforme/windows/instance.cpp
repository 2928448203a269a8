// Single instance on Windows: per-logon named mutexes; the first launcher's
// window is found by its title.
#include <windows.h>

#include "plateforme/plateforme.hpp"
#include "plateforme/windows/texte_windows.hpp"

namespace plateforme {

namespace {

constexpr const wchar_t* launcher_mutex = L"Local\\VelmoraLauncher";
constexpr const wchar_t* game_mutex = L"Local\\VelmoraClient";
// The installer's script names it too.
constexpr const wchar_t* console_mutex = L"Local\\VelmoraMajConsole";

// Creates the named mutex and keeps its handle for the process's life; the
// system releases it when the process ends.
bool take_named_mutex(const wchar_t* name) {
  HANDLE handle = ::CreateMutexW(nullptr, FALSE, name);
  if (handle == nullptr) return false;
  if (::GetLastError() == ERROR_ALREADY_EXISTS) {
    ::CloseHandle(handle);
    return false;
  }
  return true;
}

}  // namespace

bool try_take_instance_lock() { return take_named_mutex(launcher_mutex); }

bool try_take_game_lock() { return take_named_mutex(game_mutex); }

static bool mutex_exists(const wchar_t* name) {
  HANDLE handle = ::OpenMutexW(SYNCHRONIZE, FALSE, name);
  if (handle == nullptr) return false;
  ::CloseHandle(handle);
  return true;
}

bool game_is_running() { return mutex_exists(game_mutex); }

// Several console runs may hold it at once: each keeps its own handle.
void mark_console_tool_running() { (void)::CreateMutexW(nullptr, FALSE, console_mutex); }

bool console_tool_is_running() { return mutex_exists(console_mutex); }

void bring_existing_window_forward(const std::string& title) {
  auto wide = win::widen(title);
  if (!wide) return;
  HWND window = ::FindWindowW(nullptr, wide->c_str());
  if (window == nullptr) return;
  ::ShowWindow(window, SW_RESTORE);
  ::SetForegroundWindow(window);
}

}  // namespace plateforme
