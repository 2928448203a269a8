// The monitor's scale on Windows: the process declares itself per-monitor DPI
// aware (v2) so that the system neither virtualises the DPI nor stretches the
// window, then reads the window's DPI (its monitor's) or, before the window
// exists, the system's. The functions come from user32 by name: they are
// missing before Windows 10, where the system DPI is read from the screen.
#include <windows.h>

#include <atomic>
#include <charconv>
#include <cmath>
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
using AdjustWindowRectExForDpiFn = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);

// SDL's resizable window: caption, system menu, minimise and maximise boxes,
// sizing border.
constexpr DWORD window_style = WS_OVERLAPPEDWINDOW | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;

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
int logical_min_width = 0, logical_min_height = 0;
// Set while the rectangle of a new DPI is applied: the minimum of the new
// scale, which the toolkit (still at the old scale) does not know yet.
std::optional<OuterSize> minimum_during_change;

OuterSize minimum_for_dpi(UINT dpi, const RECT& suggested) {
  ScaleReadings readings;
  readings.forced = number_from_environment(L"VMR_ECHELLE");
  readings.window_dpi = static_cast<double>(dpi);
  const float scale = choose_display_scale(readings).scale;
  const WindowFrame frame = frame_for_dpi(static_cast<double>(dpi)).value_or(WindowFrame{});
  int work_width = suggested.right - suggested.left, work_height = suggested.bottom - suggested.top;
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  if (::GetMonitorInfoW(::MonitorFromRect(&suggested, MONITOR_DEFAULTTONEAREST), &monitor)) {
    work_width = monitor.rcWork.right - monitor.rcWork.left;
    work_height = monitor.rcWork.bottom - monitor.rcWork.top;
  }
  return minimum_outer_size(logical_min_width, logical_min_height, scale, frame, work_width, work_height);
}

// The suggested rectangle keeps the window the same size on the screen; the
// toolkit would keep its size in pixels instead. Moving to a monitor of lower
// scale, the toolkit's minimum (of the old scale) would stop the window at
// the old size: the minimum of the new scale answers meanwhile.
LRESULT CALLBACK follow_dpi(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_DPICHANGED && l != 0) {
    const RECT* suggested = reinterpret_cast<const RECT*>(l);
    minimum_during_change = minimum_for_dpi(HIWORD(w), *suggested);
    ::SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                   suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
    minimum_during_change.reset();
    return 0;
  }
  if (message == WM_GETMINMAXINFO && l != 0 && minimum_during_change) {
    const LRESULT result = ::CallWindowProcW(toolkit_procedure, window, message, w, l);
    auto* info = reinterpret_cast<MINMAXINFO*>(l);
    info->ptMinTrackSize.x = minimum_during_change->width;
    info->ptMinTrackSize.y = minimum_during_change->height;
    return result;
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

std::optional<WindowFrame> frame_for_dpi(double dpi) {
  if (!std::isfinite(dpi) || dpi <= 0) return std::nullopt;
  declare_dpi_awareness();
  RECT rect{0, 0, 1000, 1000};
  if (auto adjust = user32_function<AdjustWindowRectExForDpiFn>("AdjustWindowRectExForDpi")) {
    if (adjust(&rect, window_style, FALSE, 0, static_cast<UINT>(std::lround(dpi)))) {
      return WindowFrame{-rect.left, -rect.top, rect.right - 1000, rect.bottom - 1000};
    }
    rect = RECT{0, 0, 1000, 1000};
  }
  // Before Windows 10: the frame at the system's DPI, scaled to the one asked.
  if (!::AdjustWindowRectEx(&rect, window_style, FALSE, 0)) return std::nullopt;
  const double ratio = dpi / system_dpi().value_or(96.0);
  auto scaled = [ratio](LONG pixels) { return static_cast<int>(std::lround(static_cast<double>(pixels) * ratio)); };
  return WindowFrame{scaled(-rect.left), scaled(-rect.top), scaled(rect.right - 1000), scaled(rect.bottom - 1000)};
}

std::optional<WindowFrame> system_frame_of(const NativeWindow& native) {
  if (native.window == nullptr) return std::nullopt;
  HWND window = static_cast<HWND>(native.window);
  RECT outer{}, inner{};
  if (!::GetWindowRect(window, &outer) || !::GetClientRect(window, &inner)) return std::nullopt;
  POINT origin{0, 0};
  if (!::ClientToScreen(window, &origin)) return std::nullopt;
  return WindowFrame{origin.x - outer.left, origin.y - outer.top, outer.right - (origin.x + inner.right),
                     outer.bottom - (origin.y + inner.bottom)};
}

bool follow_dpi_changes(const NativeWindow& native, int min_width, int min_height) {
  if (native.window == nullptr || toolkit_procedure != nullptr) return false;
  logical_min_width = min_width;
  logical_min_height = min_height;
  HWND window = static_cast<HWND>(native.window);
  toolkit_procedure = reinterpret_cast<WNDPROC>(
      ::SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&follow_dpi)));
  return toolkit_procedure != nullptr;
}

}  // namespace plateforme
