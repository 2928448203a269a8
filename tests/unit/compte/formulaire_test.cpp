/*
 * Unit tests for check_sign_in_form and sign_in_request_body. ScopedLanguage switches the language
 * for one test and restores the previous one on destruction, so the expected messages come out
 * French or English whatever ran before. The main table counts lengths in characters rather than
 * bytes and walks through the character classes a player name may use.
 */
#include <gtest/gtest.h>

#include "commun/langue.hpp"
#include "compte/caracteres.hpp"
#include "compte/connexion.hpp"

using compte::check_sign_in_form;
using compte::FormField;

namespace {

struct ScopedLanguage {
  explicit ScopedLanguage(commun::Langue l) : old(commun::current_language()) { commun::set_language(l); }
  ~ScopedLanguage() { commun::set_language(old); }
  commun::Langue old;
};

// Builds n copies of piece. With a two-byte UTF-8 piece such as é, 20 copies are 40 bytes but 20
// characters, which the length rows rely on.
std::string repeat(std::string_view piece, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}

// Passes every password rule, so the name rows can fail only on the name.
constexpr const char* good_password = "demo-velmora";
constexpr const char* empty_msg = "Choisissez un pseudo.";
constexpr const char* length_msg = "Le pseudo doit faire entre 3 et 20 caractères.";
constexpr const char* chars_msg = "Le pseudo ne peut contenir que des lettres, des chiffres, « - », « _ » et « . ».";
constexpr const char* short_msg = "Le mot de passe doit faire au moins 8 caractères.";
constexpr const char* long_msg = "Le mot de passe ne doit pas dépasser 128 caractères.";

}  // namespace

// Each row expects either no error (message null, field unused) or the given message on the given
// field. The name is trimmed of whitespace, including the ideographic space, before its
// 3-to-20-character count. Letters and numbers from any script pass, plus "-", "_" and ".", while
// combining accents, emoji, tabs and invalid UTF-8 fail. The password is counted untrimmed and
// must have 8 to 128 characters.
TEST(SignInForm, CasesInFrench) {
  ScopedLanguage fr(commun::Langue::fr);
  struct Case {
    std::string player_name;
    std::string password;
    const char* message;  // null: accepted
    FormField field;
  } cases[] = {
      {"", good_password, empty_msg, FormField::player_name},
      {" \t\u3000 ", good_password, empty_msg, FormField::player_name},
      {"  ab  ", good_password, length_msg, FormField::player_name},
      {"ab cd", good_password, chars_msg, FormField::player_name},
      {"Éloïse_99", good_password, nullptr, FormField::form},
      {"игрок-1", good_password, nullptr, FormField::form},
      {"a.b", good_password, nullptr, FormField::form},
      {"  a.b  ", good_password, nullptr, FormField::form},  // trimmed before counting
      {"名前です", good_password, nullptr, FormField::form},
      {"किशोर", good_password, nullptr, FormField::form},  // vowel signs are alphabetic marks
      {"x²³①", good_password, nullptr, FormField::form},     // other numbers
      {repeat("é", 20), good_password, nullptr, FormField::form},  // 40 bytes, 20 characters
      {repeat("é", 21), good_password, length_msg, FormField::player_name},
      {repeat("a", 20), good_password, nullptr, FormField::form},
      {repeat("a", 21), good_password, length_msg, FormField::player_name},
      {"abc!", good_password, chars_msg, FormField::player_name},
      {"e\u0301te", good_password, chars_msg, FormField::player_name},  // a combining accent is not a letter
      {"joueur😀", good_password, chars_msg, FormField::player_name},
      {"a\tbc", good_password, chars_msg, FormField::player_name},
      {"ab\xff", good_password, chars_msg, FormField::player_name},  // not UTF-8
      {"demo", "1234567", short_msg, FormField::password},
      {"demo", "12345678", nullptr, FormField::form},
      {"demo", repeat("é", 7), short_msg, FormField::password},  // 14 bytes, 7 characters
      {"demo", repeat("é", 8), nullptr, FormField::form},
      {"demo", "  abc   ", nullptr, FormField::form},  // the password is not trimmed
      {"demo", repeat("x", 128), nullptr, FormField::form},
      {"demo", repeat("x", 129), long_msg, FormField::password},
      {"demo", repeat("é", 128), nullptr, FormField::form},
      {"ab", "short", length_msg, FormField::player_name},  // the name is checked first
  };
  for (const auto& c : cases) {
    auto result = check_sign_in_form(c.player_name, c.password);
    if (c.message == nullptr) {
      // gtest evaluates the streamed message only when the expectation fails, which is exactly
      // when result holds an error, so result->text then refers to a real value.
      EXPECT_FALSE(result.has_value()) << c.player_name << " / " << c.password << " : " << result->text;
    } else {
      // ASSERT ends the whole test if no error came back, so the dereferences below never touch an
      // empty result.
      ASSERT_TRUE(result.has_value()) << c.player_name << " / " << c.password;
      EXPECT_EQ(result->text, c.message) << c.player_name;
      EXPECT_EQ(result->field, c.field) << c.player_name;
    }
  }
}

TEST(SignInForm, MessagesFollowTheLanguageOfTheMoment) {
  ScopedLanguage en(commun::Langue::en);
  struct Case {
    std::string player_name, password;
    const char* message;
  } cases[] = {
      {"", good_password, "Enter a username."},
      {"ab", good_password, "Your username must be 3 to 20 characters long."},
      {"a b c", good_password, "Your username may only contain letters, digits, \"-\", \"_\" and \".\"."},
      {"demo", "1234567", "Your password must be at least 8 characters long."},
      {"demo", repeat("x", 129), "Your password must not be longer than 128 characters."},
  };
  for (const auto& c : cases) {
    auto result = check_sign_in_form(c.player_name, c.password);
    EXPECT_TRUE(result.has_value()) << c.player_name;
    // Skipping the row after a failed expectation keeps the next line from reading an empty
    // result.
    if (!result.has_value()) continue;
    EXPECT_EQ(result->text, c.message);
  }
}

TEST(SignInRequest, BodyIsCompactWithKeysInOrder) {
  // Keys must be pseudo then motDePasse with no spaces. Quotes in the password are escaped, and
  // its leading and trailing spaces survive.
  EXPECT_EQ(compte::sign_in_request_body("Éloïse", " mot \"de\" passe "),
            "{\"pseudo\":\"Éloïse\",\"motDePasse\":\" mot \\\"de\\\" passe \"}");
}
