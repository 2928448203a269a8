#pragma once
// The process-wide interface language and the French/English text pair.
// Readable from any thread; written only by the window thread.
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace commun {

enum class Langue : unsigned char { fr, en };

Langue current_language();
void set_language(Langue language);

// "fr" or "en": the code used everywhere the language leaves the launcher.
std::string_view language_code(Langue language);

struct BilingualText {
  std::string fr;
  std::string en;
  bool operator==(const BilingualText&) const = default;
};

// Resolves the pair with the language current at the call.
std::string pick(const BilingualText& text);
std::string pick(std::string_view fr, std::string_view en);

// Builds both languages of a `{}` template pair with the same values. The
// templates are checked against the values when the call is compiled.
template <typename... Args>
BilingualText fill_pair(fmt::format_string<const Args&...> fr, fmt::format_string<const Args&...> en,
                        const Args&... args) {
  return {fmt::format(fr, args...), fmt::format(en, args...)};
}

// One `{}` template filled with values (log lines, French texts).
template <typename... Args>
std::string fill(fmt::format_string<const Args&...> tpl, const Args&... args) {
  return fmt::format(tpl, args...);
}

}  // namespace commun
