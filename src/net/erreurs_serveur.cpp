/*
 * Parses the game services' JSON error body and turns a 403 with a known code into an account
 * state. Each account state has its text in both languages.
 */
#include "commun/json.hpp"
#include "net/net.hpp"

namespace net {

std::optional<ServerErrorBody> read_server_error(std::string_view body) {
  auto parsed = commun::parse_json_strict(body);
  // Bodies that are not strict JSON, and JSON that is not an object, give no error body.
  if (!parsed || !parsed->is_object()) return std::nullopt;
  ServerErrorBody out;
  // `erreur` may be absent but never null; `code` may be null.
  auto erreur = commun::optional_string(*parsed, "erreur");
  // An outer failure (erreur of the wrong type) rejects the body; an absent erreur leaves
  // out.erreur empty.
  if (!erreur) return std::nullopt;
  if (*erreur) out.erreur = std::move(**erreur);
  auto code = commun::string_or_null(*parsed, "code");
  if (!code) return std::nullopt;
  out.code = std::move(*code);
  return out;
}

std::optional<AccountState> account_state_from_answer(int status, std::string_view body) {
  if (status != 403) return std::nullopt;
  auto error = read_server_error(body);
  // A null code or an unknown one, such as a 403 with code "autre", gives no state.
  if (!error || !error->code) return std::nullopt;
  if (*error->code == "compteEnAttente") return AccountState::waiting_list;
  if (*error->code == "compteRefuse") return AccountState::refused;
  return std::nullopt;
}

commun::BilingualText account_state_text(AccountState state) {
  if (state == AccountState::refused) {
    return {"Ce compte n'a pas été accepté pour l'alpha.", "This account was not accepted for the alpha."};
  }
  // Every state other than refused is told the waiting-list text.
  return {"Votre compte est en liste d'attente. Vous recevrez un e-mail dès qu'il sera accepté.",
          "Your account is on the waiting list. You will receive an e-mail as soon as it is accepted."};
}

}  // namespace net
