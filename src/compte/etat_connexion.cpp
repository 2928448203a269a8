/*
 * Keeps the player's session as a compact JSON record under one fixed target of the credential
 * store, reads it back at start-up, and applies sign-in, sign-out and token-check outcomes to the
 * window's AccountFields. Every function here reaches the store through the CredentialStore
 * interface, so the system store and an in-memory one follow the same paths. At start-up,
 * restore_stored_session fills the fields and returns the token to check. begin_sign_in and
 * apply_sign_in_result handle the sign-in button. apply_token_check_result acts only while the
 * checked token is still the session's token.
 */
#include "compte/etat_connexion.hpp"

#include <utility>

#include "commun/json.hpp"
#include "commun/langue.hpp"
#include "commun/utf8.hpp"
#include "config/config.hpp"
#include "journal/journal.hpp"
#include "plateforme/plateforme.hpp"

namespace compte {

namespace {

using commun::fill;
using journal::log_line;

// Built once from session_target, so every store call passes the same std::string without
// converting it each time.
const std::string target(session_target);

}  // namespace

// Each method forwards its arguments unchanged to the platform credential functions and returns
// their result or error as it is.
std::expected<std::optional<plateforme::Credential>, std::string> SystemCredentialStore::read(const std::string& t) {
  return plateforme::read_credential(t);
}
std::expected<void, std::string> SystemCredentialStore::write(const std::string& t, const plateforme::Credential& c) {
  return plateforme::write_credential(t, c);
}
std::expected<void, std::string> SystemCredentialStore::remove(const std::string& t) {
  return plateforme::delete_credential(t);
}

std::string session_record_text(const Session& session) {
  commun::Json record = commun::Json::object();
  record["pseudo"] = session.pseudo;
  record["jeton"] = session.jeton;
  record["expiration"] = session.expiration;
  // An indent of -1 gives compact output and ensure_ascii false keeps non-ASCII names as UTF-8.
  // The replace handler substitutes invalid UTF-8 in a field instead of throwing.
  return record.dump(-1, ' ', false, commun::Json::error_handler_t::replace);
}

std::expected<Session, std::string> read_session_record(std::string_view text) {
  auto doc = commun::parse_json_strict(text);
  if (!doc) return std::unexpected(doc.error());
  if (!doc->is_object()) return std::unexpected(std::string("objet JSON attendu"));
  Session session;
  for (auto [key, slot] :
       {std::pair{"pseudo", &session.pseudo}, {"jeton", &session.jeton}, {"expiration", &session.expiration}}) {
    auto value = commun::optional_string(*doc, key);
    // Any key that is absent or not read as a string ends the read with an error naming that key;
    // for example, a number under "expiration" is refused here.
    if (!value || !*value) return std::unexpected(fill("« {} » absent ou d'un autre type", key));
    *slot = std::move(**value);
  }
  // An empty expiration passes this check, but parse_utc_timestamp later refuses it, so such a
  // session is never current.
  if (session.pseudo.empty() || session.jeton.empty()) return std::unexpected(std::string("pseudo ou jeton vide"));
  return session;
}

StoredSessionLoad load_stored_session(CredentialStore& store, const Clock& now) {
  StoredSessionLoad out;
  auto credential = store.read(target);
  // A read error and an empty store give the same empty load, with no session and an empty name.
  if (!credential || !*credential) return out;
  const plateforme::Bytes& blob = (*credential)->secret;
  // The secret bytes are viewed as text in place to parse them.
  auto session = read_session_record(std::string_view(reinterpret_cast<const char*>(blob.data()), blob.size()));
  if (!session) return out;  // left in place: the next sign-in overwrites or erases it
  // The name is taken before the expiry test, so the name field is refilled even when the session
  // has expired.
  out.pseudo = session->pseudo;
  if (!session_is_current(*session, now)) {
    forget_stored_session(store);
    return out;
  }
  out.session = std::move(*session);
  return out;
}

std::expected<void, std::string> store_session(CredentialStore& store, const Session& session) {
  std::string text = session_record_text(session);
  // The credential's user name is the pseudo and its secret is the record text as bytes.
  plateforme::Credential credential{session.pseudo, plateforme::Bytes(text.begin(), text.end())};
  auto written = store.write(target, credential);
  if (!written) return std::unexpected(fill("jeton non enregistré : {}", written.error()));
  return {};
}

void forget_stored_session(CredentialStore& store) { (void)store.remove(target); }

std::optional<std::string> restore_stored_session(AccountFields& fields, CredentialStore& store, const Clock& now) {
  StoredSessionLoad loaded = load_stored_session(store, now);
  fields.pseudo_field = loaded.pseudo;
  fields.session = std::move(loaded.session);
  if (!fields.session) return std::nullopt;
  // Remembers the token sent to the start-up check, so a refusal arriving later can be matched
  // against the session still held. When no session is current, the old value is left as it is.
  fields.checked_token = fields.session->jeton;
  return fields.checked_token;
}

std::expected<void, std::string> sign_out(AccountFields& fields, CredentialStore& store,
                                          std::optional<std::string> notice) {
  // The removal is tried first, but the fields below are reset whatever it returns: the player is
  // signed out in the window even when the store kept the record.
  auto removed = store.remove(target);
  fields.session.reset();
  fields.notice = std::move(notice);
  fields.error.reset();
  fields.account_state.reset();
  if (removed) return {};
  // A store with nothing left under the target (or no store at all) has
  // nothing to forget: the refusal then changes nothing for the player.
  if (auto left = store.read(target); left && !*left) return {};
  log_line(fill("identifiant non supprimé dans Windows : {}", removed.error()));
  const auto [store_fr, store_en] = plateforme::credential_store_subject();
  const std::string kept = commun::pick(commun::fill_pair(
      "Vous êtes déconnecté, mais {0} n'a pas pu effacer la connexion enregistrée : elle pourra être reprise au "
      "prochain lancement.",
      "You are signed out, but {1} could not erase the stored sign-in: it may be used again at the next start.",
      store_fr, store_en));
  // The store message is appended after any notice the caller passed, separated by a space.
  fields.notice = fields.notice ? fill("{} {}", *fields.notice, kept) : kept;
  return std::unexpected(removed.error());
}

std::optional<SignInStart> begin_sign_in(AccountFields& fields, std::string_view game_address) {
  // Both are cleared before the check, so a refused form shows only its own error.
  fields.notice.reset();
  fields.account_state.reset();
  if (auto refused = check_sign_in_form(fields.pseudo_field, fields.password_field)) {
    fields.error = std::move(*refused);
    return std::nullopt;
  }
  fields.error.reset();
  SignInStart start{config::service_base_address(game_address), commun::trim(fields.pseudo_field),
                    std::move(fields.password_field)};
  // Cleared explicitly because a moved-from string is only guaranteed to be valid, not empty.
  fields.password_field.clear();
  return start;
}

bool apply_sign_in_result(AccountFields& fields, SignInResult result, CredentialStore& store) {
  if (auto* session = std::get_if<Session>(&result)) {
    fields.error.reset();
    fields.pseudo_field = session->pseudo;
    // A store failure does not undo the sign-in: the session is still held for this run, and only
    // the notice says it will not be remembered.
    if (fields.stay_signed_in) {
      if (auto stored = store_session(store, *session); !stored) {
        log_line(fill("identifiant non enregistré dans Windows : {}", stored.error()));
        const auto [store_fr, store_en] = plateforme::credential_store_subject();
        fields.notice = commun::pick(commun::fill_pair(
            "Connecté pour cette fois seulement : {0} n'a pas pu retenir la connexion. Il faudra vous reconnecter au "
            "prochain lancement.",
            "Signed in for this time only: {1} could not remember the sign-in. You will need to sign in again next "
            "time.",
            store_fr, store_en));
      }
    } else {
      // Not staying signed in also erases any record left by an earlier session.
      forget_stored_session(store);
    }
    fields.session = std::move(*session);
    return true;
  }
  if (auto* text = std::get_if<SignInMessage>(&result)) {
    fields.error = SignInError{std::move(text->text), FormField::form};
    return false;
  }
  // An account state replaces the error; the stored record is erased because it belongs to an
  // account that cannot sign in.
  forget_stored_session(store);
  fields.error.reset();
  fields.account_state = std::get<net::AccountState>(result);
  return false;
}

void apply_token_check_result(AccountFields& fields, const TokenCheckResult& result, CredentialStore& store) {
  const bool expired = std::holds_alternative<TokenExpired>(result);
  const auto* state = std::get_if<net::AccountState>(&result);
  // Only an expired token or an account state acts; any other result leaves the fields unchanged.
  if (!expired && state == nullptr) return;
  // If the player signed in again while the check was running, the new token differs from
  // checked_token and the old refusal is ignored.
  if (!fields.session || !fields.checked_token || fields.session->jeton != *fields.checked_token) return;
  log_line("jeton enregistré refusé par le serveur : effacé");
  if (expired) {
    (void)sign_out(fields, store, std::get<TokenExpired>(result).text);
  } else {
    (void)sign_out(fields, store);
    // Set after sign_out, because sign_out clears account_state.
    fields.account_state = *state;
  }
}

std::string expired_session_text() {
  return commun::pick("Session expirée : reconnectez-vous.", "Session expired: please sign in again.");
}

}  // namespace compte
