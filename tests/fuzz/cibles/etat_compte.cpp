// A refusing answer of the account service: the status on the first line,
// then the body.
#include <string>

#include "commun/utf8.hpp"
#include "net/net.hpp"
#include "fuzz/cible.hpp"

VMR_CIBLE(text) {
  const std::size_t line_end = text.find('\n');
  if (line_end == std::string_view::npos || line_end > 4) return;
  int status = 0;
  for (char c : text.substr(0, line_end)) {
    if (!commun::is_ascii_digit(c)) return;
    status = status * 10 + (c - '0');
  }
  const std::string_view body = text.substr(line_end + 1);
  if (auto state = net::account_state_from_answer(status, body)) {
    if (status != 403) __builtin_trap();
    (void)net::account_state_text(*state);
  }
}
