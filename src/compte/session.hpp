#pragma once
// The session shared by the sign-in, the stored record, the token check and
// the game launch, and the messages of the two account tasks.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "net/net.hpp"

namespace compte {

// All three texts are non-empty; `expiration` is accepted by parse_utc_timestamp.
struct Session {
  std::string pseudo;
  std::string jeton;
  std::string expiration;
  bool operator==(const Session&) const = default;
};

// A text for the player, already resolved in the language of its making.
struct SignInMessage {
  std::string text;
  bool operator==(const SignInMessage&) const = default;
};

using SignInResult = std::variant<Session, SignInMessage, net::AccountState>;

struct TokenValid {
  bool operator==(const TokenValid&) const = default;
};
struct TokenExpired {
  std::string text;  // the expired-session notice, resolved
  bool operator==(const TokenExpired&) const = default;
};
struct TokenUndetermined {
  bool operator==(const TokenUndetermined&) const = default;
};
using TokenCheckResult = std::variant<TokenValid, TokenExpired, net::AccountState, TokenUndetermined>;

// Unix seconds of an account-service expiry text: UTC only (`Z`, `z` or
// `+00:00`), an optional fraction, day 1-31 without a month-length check.
std::optional<std::int64_t> parse_utc_timestamp(std::string_view text);

// The current time in whole Unix seconds; tests give their own.
using Clock = std::function<std::int64_t()>;
std::int64_t unix_now();

// True when the expiry parses and is later than now (equal is expired).
bool session_is_current(const Session& session, const Clock& now = unix_now);

// "Session expirée : reconnectez-vous." in the language of the moment.
std::string expired_session_text();

}  // namespace compte
