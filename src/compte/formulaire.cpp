/*
 * Checks the sign-in form locally, before any request, in a fixed order: a non-empty trimmed name,
 * a name of 3 to 20 characters, allowed name characters, then a password of 8 to 128 characters.
 * Only the first failure is returned, tied to its field, with its text picked in the current
 * language.
 */
#include "commun/langue.hpp"
#include "commun/utf8.hpp"
#include "compte/caracteres.hpp"
#include "compte/connexion.hpp"

namespace compte {

namespace {

constexpr std::size_t pseudo_min = 3;
constexpr std::size_t pseudo_max = 20;
constexpr std::size_t password_min = 8;
constexpr std::size_t password_max = 128;

// Resolves the bilingual text now, so the error holds a single language.
SignInError error(const commun::BilingualText& text, FormField field) { return {commun::pick(text), field}; }

// Letters and digits are whatever is_alphanumeric accepts; the only punctuation allowed is these
// three marks.
bool allowed_in_pseudo(char32_t c) { return c == U'-' || c == U'_' || c == U'.' || is_alphanumeric(c); }

}  // namespace

std::optional<SignInError> check_sign_in_form(std::string_view pseudo_field, std::string_view password_field) {
  std::string player_name = commun::trim(pseudo_field);
  if (player_name.empty()) return error({"Choisissez un pseudo.", "Enter a username."}, FormField::player_name);

  // Fields come from a text box, so they are UTF-8; anything else is refused
  // as a character the name may not hold.
  auto characters = commun::decode_utf8(player_name);
  // Lengths count code points when the text decodes, else bytes. For example, "éé" is 2
  // characters, though 4 bytes, and is refused as too short.
  std::size_t length = characters ? characters->size() : player_name.size();
  if (length < pseudo_min || length > pseudo_max) {
    return error(commun::fill_pair("Le pseudo doit faire entre {} et {} caractères.",
                                   "Your username must be {} to {} characters long.", pseudo_min, pseudo_max),
                 FormField::player_name);
  }
  // A name that is not valid UTF-8 fails here even when its byte count passed the length test.
  bool allowed = characters.has_value();
  if (allowed) {
    for (char32_t c : *characters) allowed = allowed && allowed_in_pseudo(c);
  }
  if (!allowed) {
    return error({"Le pseudo ne peut contenir que des lettres, des chiffres, « - », « _ » et « . ».",
                  "Your username may only contain letters, digits, \"-\", \"_\" and \".\"."},
                 FormField::player_name);
  }

  // The password is not trimmed, and text that is not valid UTF-8 is not refused for that reason;
  // its bytes are counted instead.
  auto password = commun::decode_utf8(password_field);
  std::size_t password_length = password ? password->size() : password_field.size();
  if (password_length < password_min) {
    return error(commun::fill_pair("Le mot de passe doit faire au moins {} caractères.",
                                   "Your password must be at least {} characters long.", password_min),
                 FormField::password);
  }
  if (password_length > password_max) {
    return error(commun::fill_pair("Le mot de passe ne doit pas dépasser {} caractères.",
                                   "Your password must not be longer than {} characters.", password_max),
                 FormField::password);
  }
  return std::nullopt;
}

}  // namespace compte
