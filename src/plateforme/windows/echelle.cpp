// The monitor's scale on Windows: the process declares itself per-monitor DPI
// aware (v2) so that the system neither virtualises the DPI nor stretches the
// window, then reads the window's DPI (its monitor's) or, before the window
// exists, the system's. The functions come from user32 by name: they are
// missing before Windows 10, where the system DPI is read from the screen.
#include <windows.h>

#include <atomic>
#include <charconv>
#include <cstdlib>
#include <string_view>

#include "plateforme/plateforme.hpp"

#ifndef WM_DPICHANGED
#define WM_DPICHANGED 0x02E0
#endif

namespace plateforme {

namespace {

using SetAwarenessContext = BOOL(WINAPI*)(HANDLE);
using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
using GetDpiForSystemFn = UINT(WINAPI*)();

template <typename F>
F user32_function(const char* name) {
  HMODULE user32 = ::GetModuleHandleW(L"user32.dll");
  if (user32 == nullptr) return nullptr;
  return reinterpret_cast<F>(reinterpret_cast<void*>(::GetProcAddress(user32, name)));
}

void declare_dpi_awareness() {
  static const bool done = [] {
    // DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2; refused (and harmless) when
    // the manifest already declared it.
    if (auto set = user32_function<SetAwarenessContext>("SetProcessDpiAwarenessContext")) {
      if (set(reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-4)))) return true;
      if (::GetLastError() == ERROR_ACCESS_DENIED) return true;
    }
    ::SetProcessDPIAware();
    return true;
  }();
  (void)done;
}

std::optional<double> number_from_environment(const wchar_t* name) {
  wchar_t buffer[32];
  const DWORD length = ::GetEnvironmentVariableW(name, buffer, 32);
  if (length == 0 || length >= 32) return std::nullopt;
  char narrow[32];
  for (DWORD i = 0; i <= length; ++i) {
    if (buffer[i] > 0x7F) return std::nullopt;
    narrow[i] = static_cast<char>(buffer[i]);
  }
  const std::string_view view(narrow, length);
  double value = 0;
  auto [end, error] = std::from_chars(view.data(), view.data() + view.size(), value);
  if (error != std::errc() || end != view.data() + view.size()) return std::nullopt;
  return value;
}

std::optional<double> system_dpi() {
  if (auto get = user32_function<GetDpiForSystemFn>("GetDpiForSystem")) {
    if (UINT dpi = get(); dpi != 0) return static_cast<double>(dpi);
  }
  HDC screen = ::GetDC(nullptr);
  if (screen == nullptr) return std::nullopt;
  const int dpi = ::GetDeviceCaps(screen, LOGPIXELSX);
  ::ReleaseDC(nullptr, screen);
  if (dpi <= 0) return std::nullopt;
  return static_cast<double>(dpi);
}

WNDPROC toolkit_procedure = nullptr;

// The suggested rectangle keeps the window the same size on the screen; the
// toolkit would keep its size in pixels instead.
LRESULT CALLBACK follow_dpi(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_DPICHANGED && l != 0) {
    const RECT* suggested = reinterpret_cast<const RECT*>(l);
    ::SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                   suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
    return 0;
  }
  return ::CallWindowProcW(toolkit_procedure, window, message, w, l);
}

}  // namespace

ScaleReadings read_scale_sources(const NativeWindow& native) {
  declare_dpi_awareness();
  ScaleReadings readings;
  readings.forced = number_from_environment(L"VMR_ECHELLE");
  if (native.window != nullptr) {
    if (auto get = user32_function<GetDpiForWindowFn>("GetDpiForWindow")) {
      if (UINT dpi = get(static_cast<HWND>(native.window)); dpi != 0) readings.window_dpi = static_cast<double>(dpi);
    }
  }
  readings.system_dpi = system_dpi();
  return readings;
}

bool follow_dpi_changes(const NativeWindow& native) {
  if (native.window == nullptr || toolkit_procedure != nullptr) return false;
  HWND window = static_cast<HWND>(native.window);
  toolkit_procedure = reinterpret_cast<WNDPROC>(
      ::SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&follow_dpi)));
  return toolkit_procedure != nullptr;
}

}  // namespace plateforme
