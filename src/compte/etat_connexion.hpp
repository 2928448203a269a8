#pragma once
// The stored session: its record in the system credential store, reading it
// back at start-up, and the account fields of the window with the pure steps
// (sign-out, taking task results) that change them.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "compte/connexion.hpp"
#include "compte/session.hpp"
#include "plateforme/plateforme.hpp"

namespace compte {

inline constexpr std::string_view session_target = "Velmora/session";

// The credential store seen by the account code; the system one in the
// program, an in-memory one in tests.
class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  // Nothing stored (or no store) is an empty optional.
  virtual std::expected<std::optional<plateforme::Credential>, std::string> read(const std::string& target) = 0;
  virtual std::expected<void, std::string> write(const std::string& target, const plateforme::Credential& credential) = 0;
  virtual std::expected<void, std::string> remove(const std::string& target) = 0;
};

class SystemCredentialStore final : public CredentialStore {
 public:
  std::expected<std::optional<plateforme::Credential>, std::string> read(const std::string& target) override;
  std::expected<void, std::string> write(const std::string& target, const plateforme::Credential& credential) override;
  std::expected<void, std::string> remove(const std::string& target) override;
};

// {"pseudo":…,"jeton":…,"expiration":…}, compact.
std::string session_record_text(const Session& session);
// Strict: the three keys as strings, no repeated key, nothing after the object;
// other keys are ignored. An empty pseudo or token is unreadable too.
std::expected<Session, std::string> read_session_record(std::string_view text);

struct StoredSessionLoad {
  std::optional<Session> session;  // a current session read back
  std::string pseudo;              // the stored name, also when its session has expired
};
// Start-up read: an expired record is erased, an unreadable one left in place.
StoredSessionLoad load_stored_session(CredentialStore& store, const Clock& now = unix_now);

// Nothing, or "jeton non enregistré : {}" with the store's error.
std::expected<void, std::string> store_session(CredentialStore& store, const Session& session);
// Erases the stored record; its outcome (not found included) is ignored.
void forget_stored_session(CredentialStore& store);

// The account group of the window's state. The window owns it; the functions
// below are the only steps that change several of its fields together.
struct AccountFields {
  std::optional<Session> session;
  std::string pseudo_field;
  std::string password_field;
  bool stay_signed_in = true;
  std::optional<SignInError> error;
  std::optional<std::string> notice;
  std::optional<net::AccountState> account_state;
  std::optional<std::string> checked_token;  // the token sent to the running check
};

// Start-up: fills the session and the name field from the store. Returns the
// token to check when a current session was read back.
std::optional<std::string> restore_stored_session(AccountFields& fields, CredentialStore& store,
                                                  const Clock& now = unix_now);

// Signs out: erases the stored record, forgets the session, sets the notice
// (or clears it), clears the error and the account state. A record the store
// refused to erase and still holds is logged, added to the notice (the next
// start may sign in with it) and returned as the store's error.
std::expected<void, std::string> sign_out(AccountFields& fields, CredentialStore& store,
                                          std::optional<std::string> notice = std::nullopt);

// What a sign-in task needs, taken out of the form.
struct SignInStart {
  std::string service_base;
  std::string pseudo;
  std::string password;
};
// The sign-in button (no sign-in in progress): clears the notice and account
// state, checks the form, and moves the password out of its field. Nothing
// when the form was refused (the error is set).
std::optional<SignInStart> begin_sign_in(AccountFields& fields, std::string_view game_address);

// Applies a sign-in result. True when a new session is now held (the window
// then clears its game-launch notice).
bool apply_sign_in_result(AccountFields& fields, SignInResult result, CredentialStore& store);

// Applies the token check's result; a refusal of a token that is no longer
// the current one is ignored.
void apply_token_check_result(AccountFields& fields, const TokenCheckResult& result, CredentialStore& store);

}  // namespace compte
