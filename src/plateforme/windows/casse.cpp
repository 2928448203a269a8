// Lower-casing text on Windows: the system's invariant mapping.
#include <windows.h>

#include "commun/utf8.hpp"
#include "plateforme/plateforme.hpp"
#include "plateforme/windows/texte_windows.hpp"

namespace plateforme {

// Lower-cases through UTF-16: widen the text, ask the system for the mapped length, map into a
// buffer of that length, then narrow back. Any failing step falls back to ASCII lower-casing of
// the original bytes.
std::string lower_case_text(std::string_view text) {
  auto wide = win::widen(text);
  // Text that does not widen, and empty text, go straight to the ASCII fallback.
  if (!wide || wide->empty()) return commun::ascii_lower(text);
  // With a null destination and a size of 0, the call only returns the wide-character count the
  // mapping needs.
  const int length = ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, wide->c_str(),
                                     static_cast<int>(wide->size()), nullptr, 0, nullptr, nullptr, 0);
  if (length <= 0) return commun::ascii_lower(text);
  std::wstring lowered(static_cast<std::size_t>(length), L'\0');
  if (::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, wide->c_str(), static_cast<int>(wide->size()),
                      lowered.data(), length, nullptr, nullptr, 0) <= 0) {
    return commun::ascii_lower(text);
  }
  auto narrowed = win::narrow(lowered);
  return narrowed ? *narrowed : commun::ascii_lower(text);
}

}  // namespace plateforme
