/*
 * Looks up snapshot nodes by automation id through a linear scan, and gives each role the word
 * used in test dumps and the log.
 */
#include "accessibilite/arbre.hpp"

namespace accessibilite {

// The first node with the id wins; -1 when none has it, which find turns into nullptr.
int Snapshot::index_of(std::string_view id) const {
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (nodes[i].id == id) return static_cast<int>(i);
  }
  return -1;
}

const Node* Snapshot::find(std::string_view id) const {
  const int i = index_of(id);
  return i < 0 ? nullptr : &nodes[static_cast<std::size_t>(i)];
}

std::string_view role_word(Role role) {
  switch (role) {
    case Role::window: return "fenetre";
    case Role::group: return "groupe";
    case Role::button: return "bouton";
    case Role::link: return "lien";
    case Role::text_field: return "champ";
    case Role::password_field: return "mot-de-passe";
    case Role::check_box: return "case";
    case Role::progress_bar: return "progression";
    case Role::static_text: return "texte";
    case Role::menu: return "menu";
    case Role::menu_item: return "entree-menu";
    case Role::dialog: return "dialogue";
  }
  // Reached only for a value outside the enum's named roles.
  return "?";
}

}  // namespace accessibilite
