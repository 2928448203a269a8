// Lower-casing text on Linux: the C library's wide-character tables of the
// built-in UTF-8 locale, whatever locale the process runs in.
#include <locale.h>
#include <wctype.h>

#include "commun/utf8.hpp"
#include "plateforme/plateforme.hpp"

namespace plateforme {

namespace {

locale_t utf8_locale() {
  static const locale_t locale = [] {
    locale_t made = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return made != static_cast<locale_t>(nullptr) ? made : ::newlocale(LC_CTYPE_MASK, "C.utf8", nullptr);
  }();
  return locale;
}

}  // namespace

std::string lower_case_text(std::string_view text) {
  auto decoded = commun::decode_utf8(text);
  if (!decoded) return commun::ascii_lower(text);
  const locale_t locale = utf8_locale();
  std::u32string lowered;
  lowered.reserve(decoded->size());
  for (char32_t c : *decoded) {
    // The one unconditional mapping to two characters: İ → i + combining dot.
    if (c == U'\u0130') {
      lowered += U"i\u0307";
      continue;
    }
    if (locale != static_cast<locale_t>(nullptr)) {
      lowered.push_back(static_cast<char32_t>(::towlower_l(static_cast<wint_t>(c), locale)));
    } else {
      lowered.push_back(c >= U'A' && c <= U'Z' ? c + 32 : c);
    }
  }
  return commun::encode_utf8(lowered);
}

}  // namespace plateforme
