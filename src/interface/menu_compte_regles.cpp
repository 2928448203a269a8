/*
 * Gives the avatar's letters as the full upper case of the name's first character, decoded from
 * UTF-8.
 */
#include "interface/menu_compte_regles.hpp"

#include "commun/utf8.hpp"

namespace interface::panels {

std::string avatar_initial(std::string_view player_name) {
  auto characters = commun::decode_utf8(player_name);
  if (!characters || characters->empty()) return {};
  return commun::encode_utf8(commun::full_upper_case(characters->front()));
}

}  // namespace interface::panels
