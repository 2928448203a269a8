#pragma once
// Sign-in: the form rules checked before anything is sent, the request to the
// account service and the reading of its answer.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "commun/canal.hpp"
#include "commun/repeindre.hpp"
#include "compte/session.hpp"

namespace compte {

enum class FormField { player_name, password, form };

struct SignInError {
  std::string text;  // resolved in the language of the moment
  FormField field = FormField::form;
  bool operator==(const SignInError&) const = default;
};

// Nothing when both fields are acceptable; else the first failure.
std::optional<SignInError> check_sign_in_form(std::string_view pseudo_field, std::string_view password_field);

// {"pseudo":…,"motDePasse":…}, compact, keys in that order.
std::string sign_in_request_body(std::string_view trimmed_pseudo, std::string_view password);

// The three keys of a 200 answer, as sent; the error names a key, never a value.
struct SignInAnswer {
  std::string pseudo, jeton, expiration;
};
std::expected<SignInAnswer, std::string> read_sign_in_answer(std::string_view body);

// Sends the sign-in and reads the answer; blocks, so it runs on its own thread.
SignInResult sign_in(const std::string& service_base, const std::string& trimmed_pseudo, const std::string& password);

// The sign-in task's body: runs sign_in, sends its one result and asks for a
// repaint. The password is cleared before the result leaves.
void run_sign_in_task(std::string service_base, std::string trimmed_pseudo, std::string password,
                      commun::Sender<SignInResult> sender, commun::RepaintHandle repaint);

}  // namespace compte
