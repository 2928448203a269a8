// Account and status services. Accounts are read from comptes.json at each
// request, so a test may accept or refuse an account while tokens are live.
#include <fstream>
#include <iterator>
#include <vector>

#include "commun/utf8.hpp"
#include "interne.hpp"
#include "plateforme/plateforme.hpp"
#include "services_locaux.hpp"

namespace services_locaux::detail {

namespace {

// One entry of comptes.json; state holds one of the three values read_registry accepts, and
// token_length is the number of hex digits in each token issued to it.
struct Account {
  std::string nickname;
  std::string password;
  std::string state;  // accepte, attente, refuse
  std::size_t token_length = 64;  // hex digits
};

// The accounts plus the token lifetime in seconds, which is one day unless dureeJetonSecondes says
// otherwise.
struct Registry {
  std::vector<Account> accounts;
  std::int64_t token_lifetime = 24 * 3600;
};

// Returns the whole file as bytes, or nothing when it cannot be opened or a read fails.
std::optional<std::string> read_file(const fs::path& path) {
  std::ifstream entry(path, std::ios::binary);
  if (!entry) return std::nullopt;
  std::string text{std::istreambuf_iterator<char>(entry), std::istreambuf_iterator<char>()};
  if (entry.bad()) return std::nullopt;
  return text;
}

// Three accounts, one per state, all with demo_password and the default token length and lifetime.
Registry demo_registry() {
  const std::string password(demo_password);
  return {{{"demo", password, "accepte"}, {"attente", password, "attente"}, {"refuse", password, "refuse"}}};
}

// Parses comptes.json afresh on each call; any malformed field rejects the whole file with a
// French message meant for stderr, never a partial registry.
std::expected<Registry, std::string> read_registry(const fs::path& folder) {
  const fs::path path = folder / "comptes.json";
  std::error_code absent;
  // An absent file, or one whose existence cannot be checked, falls back to the demo accounts
  // rather than to an error.
  if (!fs::exists(path, absent)) return demo_registry();
  auto text = read_file(path);
  if (!text) return std::unexpected(std::string("comptes.json illisible"));
  Json document = Json::parse(*text, nullptr, false);
  if (document.is_discarded() || !document.is_object()) return std::unexpected(std::string("comptes.json : JSON invalide"));
  Registry registry;
  // Any integer is taken as it is; with zero, a token's expiration equals its issue time, so
  // inventory already treats it as expired.
  if (auto duration = document.find("dureeJetonSecondes"); duration != document.end()) {
    if (!duration->is_number_integer()) return std::unexpected(std::string("comptes.json : dureeJetonSecondes entier attendu"));
    registry.token_lifetime = duration->get<std::int64_t>();
  }
  auto list = document.find("comptes");
  if (list == document.end() || !list->is_array()) return std::unexpected(std::string("comptes.json : liste « comptes » attendue"));
  for (const Json& element : *list) {
    if (!element.is_object()) return std::unexpected(std::string("comptes.json : compte qui n'est pas un objet"));
    // A missing key gives the fallback; a key holding anything but a string gives nothing, which
    // fails the account below.
    auto text_of = [&](const char* key, std::string fallback) -> std::optional<std::string> {
      auto it = element.find(key);
      if (it == element.end()) return fallback;
      if (!it->is_string()) return std::nullopt;
      return it->get<std::string>();
    };
    auto nickname = text_of("pseudo", "");
    auto password = text_of("motDePasse", "");
    auto state = text_of("etat", "accepte");
    // The nickname must be non-empty, the password may be empty, and the state defaults to accepte
    // when etat is missing.
    if (!nickname || !password || !state || nickname->empty() || (*state != "accepte" && *state != "attente" && *state != "refuse")) {
      return std::unexpected(std::string("comptes.json : compte mal formé"));
    }
    std::size_t token_length = 64;
    if (auto length = element.find("longueurJeton"); length != element.end()) {
      // Negative or non-integer lengths fail is_number_unsigned; lengths from 16 to 65536 digits
      // are accepted, both ends included.
      if (!length->is_number_unsigned() || length->get<std::uint64_t>() < 16 || length->get<std::uint64_t>() > 65536) {
        return std::unexpected(std::string("comptes.json : longueurJeton entre 16 et 65536 attendu"));
      }
      token_length = length->get<std::size_t>();
    }
    registry.accounts.push_back({*nickname, *password, *state, token_length});
  }
  return registry;
}

// Different lengths return at once; for equal lengths every byte is visited, so the time does not
// depend on where the first difference lies.
bool equal_in_constant_time(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  return difference == 0;
}

// Nicknames compare with ASCII case ignored, so "Demo" finds "demo"; among duplicates the first
// entry wins.
const Account* find_account(const Registry& registry, std::string_view nickname) {
  const std::string wanted = commun::ascii_lower(nickname);
  for (const Account& account : registry.accounts) {
    if (commun::ascii_lower(account.nickname) == wanted) return &account;
  }
  return nullptr;
}

// `length` hex digits of fresh random bytes.
std::optional<std::string> new_token(std::size_t length) {
  // Each byte gives two hex digits, so the count is rounded up and then cut back: length 5 draws 3
  // bytes, makes 6 digits and keeps the first 5.
  std::vector<unsigned char> bytes((length + 1) / 2);
  if (!plateforme::random_bytes(bytes)) return std::nullopt;
  static constexpr char digits[] = "0123456789abcdef";
  std::string token;
  for (unsigned char byte_value : bytes) {
    token += digits[byte_value >> 4];
    token += digits[byte_value & 0x0F];
  }
  token.resize(length);
  return token;
}

// The reason goes only to stderr; the client sees a generic bilingual 500.
Reply unavailable(Language language, const std::string& reason) {
  std::fprintf(stderr, "services locaux : %s\n", reason.c_str());
  return error(500, language, "Service des comptes indisponible.", "Account service unavailable.");
}

// 403 with the account's reason, or nothing for an accepted account.
std::optional<Reply> account_refusal(const Account& account, Language language) {
  if (account.state == "attente") {
    return json_reply(403, Json{{"code", "compteEnAttente"},
                                {"erreur", language == Language::en ? "Your account is on the waiting list."
                                                                : "Votre compte est en liste d'attente."}});
  }
  if (account.state == "refuse") {
    return json_reply(403, Json{{"code", "compteRefuse"},
                                {"erreur", language == Language::en ? "This account was not accepted."
                                                                : "Ce compte n'a pas été accepté."}});
  }
  return std::nullopt;
}

Reply session_expired(Language language) {
  return error(401, language, "Session expirée : reconnectez-vous.", "Session expired: please sign in again.");
}

}  // namespace

Accounts::Accounts(fs::path folder) : folder_(std::move(folder)) {}

// Checks the request shape, reloads the registry, verifies nickname and password, then the account
// state, and only then issues a token kept in memory under mutex_.
Reply Accounts::login(std::string_view body, Language language) {
  Json request_json = Json::parse(body, nullptr, false);
  auto nickname = request_json.is_object() ? request_json.find("pseudo") : request_json.end();
  auto password = request_json.is_object() ? request_json.find("motDePasse") : request_json.end();
  if (!request_json.is_object() || nickname == request_json.end() || password == request_json.end() || !nickname->is_string() ||
      !password->is_string()) {
    return error(400, language, "Demande de connexion invalide.", "Invalid sign-in request.");
  }
  auto registry = read_registry(folder_);
  if (!registry) return unavailable(language, registry.error());

  const Account* account = find_account(*registry, nickname->get<std::string>());
  // An unknown nickname and a wrong password get the same 401, so the reply does not tell which
  // one failed.
  if (account == nullptr || !equal_in_constant_time(password->get<std::string>(), account->password)) {
    return error(401, language, "Pseudo ou mot de passe incorrect.", "Incorrect username or password.");
  }
  if (auto refusal = account_refusal(*account, language)) return *refusal;

  auto token = new_token(account->token_length);
  if (!token) return unavailable(language, "tirage aléatoire impossible");
  const std::int64_t expiration = unix_now() + registry->token_lifetime;
  {
    std::lock_guard lock(mutex_);
    // The token maps to the registry's spelling of the nickname, not the one typed, so inventory
    // finds the account again whatever case was used.
    tokens_[*token] = Token{account->nickname, expiration};
  }
  return json_reply(200, Json{{"pseudo", account->nickname}, {"jeton", *token}, {"expiration", utc_timestamp(expiration)}});
}

// Looks the bearer token up in memory, then re-reads the registry, so an account deleted or moved
// to attente or refuse after login stops working at once.
Reply Accounts::inventory(std::optional<std::string_view> authorization, Language language) {
  if (!authorization || !commun::starts_with_ascii_ci(*authorization, "Bearer ")) return session_expired(language);
  // The scheme matches with case ignored; the seven characters of "Bearer " are skipped and the
  // rest is trimmed.
  std::string token = commun::trim(authorization->substr(7));
  std::optional<Token> found;
  {
    std::lock_guard lock(mutex_);
    if (auto it = tokens_.find(token); it != tokens_.end()) found = it->second;
  }
  // Unknown and expired tokens both answer 401; an expiration equal to the current second already
  // counts as expired.
  if (!found || found->expiration <= unix_now()) return session_expired(language);
  auto registry = read_registry(folder_);
  if (!registry) return unavailable(language, registry.error());
  const Account* account = find_account(*registry, found->nickname);
  if (account == nullptr) return session_expired(language);
  if (auto refusal = account_refusal(*account, language)) return *refusal;
  return json_reply(200, Json{{"pseudo", account->nickname}, {"objets", Json::array()}});
}

// Serves etat.json from the folder, or null maintenance and communaute when the file is absent;
// the text is sent byte for byte unless the message is rewritten below.
Reply state(const fs::path& folder, Language language) {
  const fs::path path = folder / "etat.json";
  std::error_code absent;
  if (!fs::exists(path, absent)) return json_reply(200, Json{{"maintenance", nullptr}, {"communaute", nullptr}});
  auto text = read_file(path);
  if (!text) return json_reply(500, Json{{"erreur", "etat.json illisible"}});
  Reply response;
  response.body = std::move(*text);
  // A message given as {"fr": …, "en": …} is answered in the language request_json
  // for; any other file is served exactly as it is.
  Json document = Json::parse(response.body, nullptr, false);
  if (document.is_object() && document.contains("maintenance") && document["maintenance"].is_object()) {
    Json& maintenance = document["maintenance"];
    if (auto message = maintenance.find("message"); message != maintenance.end() && message->is_object()) {
      const char* code = language == Language::en ? "en" : "fr";
      // When the requested language is missing, the message object is left as it is and the
      // original text is sent.
      if (message->contains(code) && (*message)[code].is_string()) {
        *message = (*message)[code];
        response.body = document.dump();
      }
    }
  }
  return response;
}

}  // namespace services_locaux::detail
