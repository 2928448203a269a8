#pragma once
// UTF-8 <-> UTF-16 at the edge of the Win32 calls, and the system's text for
// an error code. Internal to the Windows platform layer.
#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

namespace plateforme::win {

// Strict: invalid UTF-8 gives nothing.
std::optional<std::wstring> widen(std::string_view text);
// Strict: an unpaired surrogate gives nothing.
std::optional<std::string> narrow(std::wstring_view text);

// "<system text> (code N)" for a Windows error code.
std::string error_text(DWORD code);
inline std::string last_error_text() { return error_text(::GetLastError()); }

}  // namespace plateforme::win
