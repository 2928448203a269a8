/*
 * Asks the account service's inventory endpoint whether a stored token is still accepted, and maps
 * the HTTP outcome onto the four token results. The task wrapper delivers exactly one result, then
 * a repaint request.
 */
#include "compte/verification.hpp"

#include <utility>

#include "commun/langue.hpp"
#include "compte/etat_connexion.hpp"
#include "config/config.hpp"
#include "journal/journal.hpp"

namespace compte {

namespace {
constexpr std::size_t answer_limit = 10 * 1024 * 1024;
}

TokenCheckResult check_stored_token(const std::string& service_base, const std::string& token) {
  net::HttpClient client = net::make_service_client();
  // A base refused by check_address is never contacted, and the outcome stays undetermined.
  if (config::check_address(service_base)) return TokenUndetermined{};

  net::Request request = net::get_request(net::join_address(service_base, "api/compte/inventaire"));
  request.headers.emplace_back("Authorization", "Bearer " + token);
  net::add_accept_language(request, commun::language_code(commun::current_language()));
  request.every_status_is_answer = true;

  auto answer = client.send(request);
  if (!answer) {
    journal::log_line(commun::fill("jeton enregistré : vérification impossible : {}", answer.error().text));
    return TokenUndetermined{};
  }
  const int status = answer->status();
  // Any other status is logged. 401 means expired. The rest go to account_state_from_answer with a
  // body capped at 10 MiB, which is empty if unreadable; when that yields nothing, the result is
  // undetermined.
  if (status >= 200 && status <= 299) return TokenValid{};  // the body is not examined
  std::string body = answer->read_text(answer_limit).value_or(std::string());

  journal::log_line(commun::fill("jeton enregistré : réponse HTTP {}", status));
  if (status == 401) return TokenExpired{expired_session_text()};
  if (auto state = net::account_state_from_answer(status, body)) return *state;
  return TokenUndetermined{};
}

void run_token_check_task(const std::string& service_base, const std::string& token,
                          commun::Sender<TokenCheckResult> sender, commun::RepaintHandle repaint) {
  TokenCheckResult result = TokenUndetermined{};
  try {
    result = check_stored_token(service_base, token);
  } catch (...) {
    result = TokenUndetermined{};
  }
  sender.send(std::move(result));
  repaint.request_repaint();
}

}  // namespace compte
