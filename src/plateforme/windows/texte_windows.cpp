/*
 * Converts between UTF-8 and UTF-16 for the Win32 calls, refusing invalid input instead of
 * substituting it, and turns Windows error codes into UTF-8 text. Each conversion calls the API
 * twice, once to measure and once to fill a buffer of exactly that size.
 */
#include "plateforme/windows/texte_windows.hpp"

#include <climits>

namespace plateforme::win {

std::optional<std::wstring> widen(std::string_view text) {
  // Handled before the API because it reports 0 for an empty source, and 0 here means failure.
  if (text.empty()) return std::wstring();
  // The API takes int lengths, so longer text gives nothing rather than a truncated count.
  if (text.size() > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
  const int size = static_cast<int>(text.size());
  int needed = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
  if (needed <= 0) return std::nullopt;
  std::wstring out(static_cast<std::size_t>(needed), L'\0');
  // The fill must write exactly the measured count, or the result is refused.
  if (::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, out.data(), needed) != needed) {
    return std::nullopt;
  }
  return out;
}

std::optional<std::string> narrow(std::wstring_view text) {
  if (text.empty()) return std::string();
  if (text.size() > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
  const int size = static_cast<int>(text.size());
  int needed = ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), size, nullptr, 0, nullptr, nullptr);
  if (needed <= 0) return std::nullopt;
  std::string out(static_cast<std::size_t>(needed), '\0');
  if (::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), size, out.data(), needed, nullptr, nullptr) !=
      needed) {
    return std::nullopt;
  }
  return out;
}

std::string error_text(DWORD code) {
  wchar_t* buffer = nullptr;
  // Language 0 lets the system choose. The system allocates the buffer, and it is freed with
  // LocalFree below.
  DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
      0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text;
  if (length > 0 && buffer != nullptr) {
    std::wstring_view view(buffer, length);
    // Strips the trailing line break, spaces and final period so the text can sit inside a
    // sentence. For example, "Access is denied.\r\n" for code 5 becomes "Access is denied (code
    // 5)".
    while (!view.empty() && (view.back() == L'\r' || view.back() == L'\n' || view.back() == L' ' || view.back() == L'.')) {
      view.remove_suffix(1);
    }
    text = narrow(view).value_or(std::string());
  }
  if (buffer != nullptr) ::LocalFree(buffer);
  std::string code_text = "code " + std::to_string(code);
  // With no system text, only "code N" is returned.
  return text.empty() ? code_text : text + " (" + code_text + ")";
}

}  // namespace plateforme::win
