/*
 * Sends the account sign-in request and turns each outcome into a SignInResult: a Session, an
 * account state from net, or a message in the current language. run_sign_in_task is the thread
 * entry. It calls sign_in, which checks the address, posts the JSON body, then reads either the
 * error answer or the three required strings of a 200 answer.
 */
#include "compte/connexion.hpp"

#include <utility>

#include "commun/json.hpp"
#include "commun/langue.hpp"
#include "commun/utf8.hpp"
#include "config/config.hpp"
#include "journal/journal.hpp"

namespace compte {

namespace {

using commun::fill;
using journal::log_line;

// Cap on the answer body read into memory: 10 MiB.
constexpr std::size_t answer_limit = 10 * 1024 * 1024;

const commun::BilingualText unexpected_answer{
    "Le serveur a répondu de façon inattendue. Réessayez dans quelques minutes",
    "The server gave an unexpected answer. Please try again in a few minutes"};

SignInMessage message(const commun::BilingualText& text) { return {commun::pick(text)}; }

SignInMessage unexpected_with_status(int status) {
  return {fill("{} (code {})", commun::pick(unexpected_answer), status)};
}

// A required string key of the answer; the error names the key, never a value.
std::expected<std::string, std::string> required_string(const commun::Json& object, std::string_view key) {
  // A wrong type and a missing key give distinct errors, and only the key is named in them, so no
  // value reaches the log.
  auto value = commun::optional_string(object, key);
  if (!value) return std::unexpected(fill("« {} » n'est pas un texte", key));
  if (!*value) return std::unexpected(fill("« {} » absent", key));
  return std::move(**value);
}

}  // namespace

std::expected<SignInAnswer, std::string> read_sign_in_answer(std::string_view body) {
  auto doc = commun::parse_json_strict(body);
  if (!doc) return std::unexpected(doc.error());
  if (!doc->is_object()) return std::unexpected(std::string("objet JSON attendu"));
  SignInAnswer out;
  // Fills the three fields in turn; the first missing or non-string key ends the read with its
  // error.
  for (auto [key, slot] : {std::pair{"pseudo", &out.pseudo}, {"jeton", &out.jeton}, {"expiration", &out.expiration}}) {
    auto value = required_string(*doc, key);
    if (!value) return std::unexpected(value.error());
    *slot = std::move(*value);
  }
  return out;
}

std::string sign_in_request_body(std::string_view trimmed_pseudo, std::string_view password) {
  commun::Json body = commun::Json::object();
  body["pseudo"] = std::string(trimmed_pseudo);
  body["motDePasse"] = std::string(password);
  // The fields come from text boxes and are UTF-8; replacing keeps this from throwing.
  return body.dump(-1, ' ', false, commun::Json::error_handler_t::replace);
}

SignInResult sign_in(const std::string& service_base, const std::string& trimmed_pseudo, const std::string& password) {
  net::HttpClient client = net::make_service_client();
  // A refused address is only logged, and no request is sent.
  if (auto refusal = config::check_address(service_base)) {
    log_line(fill("connexion : {}", *refusal));
    return message({"Serveur injoignable. Réessayez dans quelques minutes.",
                    "Server unreachable. Please try again in a few minutes."});
  }

  std::string address = net::join_address(service_base, "api/comptes/connexion");
  net::Request request = net::post_json_request(address, sign_in_request_body(trimmed_pseudo, password));
  net::add_accept_language(request, commun::language_code(commun::current_language()));
  // The status checks below then see non-200 answers together with their bodies.
  request.every_status_is_answer = true;

  auto answer = client.send(request);
  if (!answer) {
    log_line(fill("connexion : {} injoignable : {}", address, answer.error().text));
    return message({"Serveur injoignable. Vérifiez votre connexion internet, puis réessayez.",
                    "Server unreachable. Check your internet connection, then try again."});
  }
  const int status = answer->status();
  // A body that is too large or unreadable becomes empty, which then fails every reading below and
  // ends in a generic message.
  std::string body = answer->read_text(answer_limit).value_or(std::string());

  if (status != 200) {
    // Tried in order: an account state described by the status and body, then the server's own
    // text with addresses redacted, then the generic text with the code. A bare 503 gives "… (code
    // 503)".
    if (auto state = net::account_state_from_answer(status, body)) return *state;
    if (auto error = net::read_server_error(body); error && !commun::trim(error->erreur).empty()) {
      return SignInMessage{journal::redact_addresses(error->erreur)};
    }
    log_line(fill("connexion : réponse HTTP {} sans message", status));
    return unexpected_with_status(status);
  }

  auto read = read_sign_in_answer(body);
  if (!read) {
    log_line(fill("connexion : réponse illisible : {}", read.error()));
    return message(unexpected_answer);
  }
  // Non-empty strings are not enough: an expiration that parse_utc_timestamp rejects also makes
  // the answer unusable.
  if (read->pseudo.empty() || read->jeton.empty() || !parse_utc_timestamp(read->expiration)) {
    log_line("connexion : réponse incomplète (pseudo, jeton ou expiration)");
    return message(unexpected_answer);
  }
  return Session{std::move(read->pseudo), std::move(read->jeton), std::move(read->expiration)};
}

void run_sign_in_task(std::string service_base, std::string trimmed_pseudo, std::string password,
                      commun::Sender<SignInResult> sender, commun::RepaintHandle repaint) {
  SignInResult result = SignInMessage{};
  // Any throw becomes the generic message, so a result is still sent.
  try {
    result = sign_in(service_base, trimmed_pseudo, password);
  } catch (...) {
    result = message(unexpected_answer);
  }
  // This copy of the password is cleared once sign_in is done with it, before the result is sent.
  password.clear();
  sender.send(std::move(result));
  // The window picks up the result at its next frame, which this request brings about.
  repaint.request_repaint();
}

}  // namespace compte
