#include "interface/textes_exterieurs.hpp"

#include "commun/utf8.hpp"
#include "maintenance/maintenance.hpp"
#include "theme/texte.hpp"

namespace interface::panels {

std::string bounded_text(std::string_view text, std::size_t limit) {
  // Enough bytes for the limit in any script, plus room for the white space
  // that trimming and the cut at a space may remove.
  const std::size_t look = limit * 4 + 256;
  bool cut = false;
  if (text.size() > look) {
    std::size_t end = look;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text = text.substr(0, end);
    cut = true;
  }
  std::string valid = commun::is_valid_utf8(text) ? std::string(text) : commun::encode_utf8(theme::decode_lenient(text));
  std::string shortened = maintenance::shorten_text(valid, limit);
  if (cut && !shortened.ends_with("\u2026")) shortened += "\u2026";
  return shortened;
}

std::string bounded_player_name(std::string_view name) { return bounded_text(name, player_name_limit); }

}  // namespace interface::panels
