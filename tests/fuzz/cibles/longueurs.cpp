// A `content-length` header read as the archive's size.
#include <string>

#include "commun/utf8.hpp"
#include "maj/manifeste.hpp"
#include "fuzz/cible.hpp"

VMR_CIBLE(text) {
  if (auto length = maj::parse_content_length(text)) {
    // Only digits (after an optional "+" and white space) give a size, and
    // they give exactly their value.
    std::string digits;
    for (char c : text) {
      if (commun::is_ascii_digit(c)) digits.push_back(c);
    }
    const std::string written = std::to_string(*length);
    if (digits.size() < written.size() || digits.substr(digits.size() - written.size()) != written) __builtin_trap();
  }
}
