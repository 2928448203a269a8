/*
 * Unit tests for the account sign-in state. They check how a Session is written to and read back
 * from its compact JSON record, and how a stored record is restored at start-up against an
 * injected clock. They also check how sign-in, sign-out and token-check results update the shared
 * AccountFields and a FakeCredentialStore. Each test or table row builds its own store and fields,
 * so nothing carries over between cases. Time is never read from the system: every call that
 * judges expiry gets a lambda returning a fixed second.
 */
#include <gtest/gtest.h>

#include "aides.hpp"
#include "commun/langue.hpp"
#include "compte/etat_connexion.hpp"

#include "commun/magasin_identifiants.hpp"

using vmr_tests::kStoreEn;
using vmr_tests::kStoreFr;


using compte::AccountFields;
using compte::Session;
using vmr_tests::FakeCredentialStore;

namespace {

// Unix second of 2030-01-01T00:00:00Z, the expiry carried by demo; the start-up table sets now
// just before, at or after this value to test the boundary.
constexpr std::int64_t expiry_2030 = 1893456000;
const Session demo{"demo", "jeton-secret-123", "2030-01-01T00:00:00Z"};
const auto before_expiry = [] { return expiry_2030 - 10; };

}  // namespace

// The record is expected with keys in the order pseudo, jeton, expiration and no spaces. The round
// trip then checks that reading the written text gives back an equal Session.
TEST(SessionRecord, WrittenCompactInKeyOrder) {
  EXPECT_EQ(compte::session_record_text(demo),
            R"({"pseudo":"demo","jeton":"jeton-secret-123","expiration":"2030-01-01T00:00:00Z"})");
  EXPECT_EQ(compte::read_session_record(compte::session_record_text(demo)), demo);
}

// Each row pairs a raw text with whether read_session_record should accept it. Any key order,
// extra keys of any type and surrounding whitespace are tolerated. A missing, null, non-string,
// duplicate or empty field is rejected, as are trailing content, a non-object top level and empty
// input.
TEST(SessionRecord, ReadingTable) {
  struct Case {
    const char* text;
    bool readable;
  } cases[] = {
      {R"({"pseudo":"demo","jeton":"j","expiration":"e"})", true},
      {R"({"expiration":"e","jeton":"j","pseudo":"demo"})", true},
      {R"({"pseudo":"demo","jeton":"j","expiration":"e","x":[1,2]})", true},
      {R"(  {"pseudo":"demo","jeton":"j","expiration":"e"}  )", true},
      {R"({"pseudo":"demo","expiration":"e"})", false},
      {R"({"pseudo":"demo","jeton":null,"expiration":"e"})", false},
      {R"({"pseudo":"demo","jeton":5,"expiration":"e"})", false},
      {R"({"pseudo":"demo","jeton":"j","jeton":"k","expiration":"e"})", false},
      {R"({"pseudo":"demo","jeton":"j","expiration":"e"} x)", false},
      {R"({"pseudo":"demo","jeton":"j","expiration":"e"}{})", false},
      {R"({"pseudo":"","jeton":"j","expiration":"e"})", false},
      {R"({"pseudo":"demo","jeton":"","expiration":"e"})", false},
      {R"(["demo","j","e"])", false},
      {"", false},
  };
  // The raw text is streamed into the failure message so a failing row names itself.
  for (const auto& c : cases) EXPECT_EQ(compte::read_session_record(c.text).has_value(), c.readable) << c.text;
}

// signed_in says whether a session is held and a token is returned for checking; erased says
// whether the stored record should be gone; player_name is what the name field should show. An
// expired record or one with an unreadable expiry still fills the name but is erased. A record
// without a token, or one that is not JSON, leaves the name empty and the store untouched.
// "expires this second" sets now equal to the expiry and expects no session, so a session counts
// only while now is strictly before its expiry.
TEST(StoredSession, StartUpTable) {
  struct Case {
    const char* name;
    std::optional<std::string> stored;
    std::int64_t now;
    bool signed_in;
    bool erased;
    std::string player_name;
  } cases[] = {
      {"nothing stored", std::nullopt, expiry_2030 - 10, false, false, ""},
      {"current", compte::session_record_text(demo), expiry_2030 - 1, true, false, "demo"},
      {"fourth key", R"({"pseudo":"demo","jeton":"j","expiration":"2030-01-01T00:00:00Z","x":1})", expiry_2030 - 1,
       true, false, "demo"},
      {"expired one second ago", compte::session_record_text(demo), expiry_2030 + 1, false, true, "demo"},
      {"expires this second", compte::session_record_text(demo), expiry_2030, false, true, "demo"},
      {"unparsable expiry", R"({"pseudo":"demo","jeton":"j","expiration":"2030-01-01T00:00:00+01:00"})", 0, false,
       true, "demo"},
      {"without token", R"({"pseudo":"demo","expiration":"2030-01-01T00:00:00Z"})", 0, false, false, ""},
      {"not JSON", "\x01\x02", 0, false, false, ""},
  };
  for (const auto& c : cases) {
    // A fresh store and fields per row keep one row's writes or erasures from leaking into the
    // next.
    FakeCredentialStore store;
    if (c.stored) store.put_text(*c.stored);
    AccountFields fields;
    // The clock lambda captures the row by reference, so each call reads that row's now.
    auto token = compte::restore_stored_session(fields, store, [&] { return c.now; });
    EXPECT_EQ(fields.session.has_value(), c.signed_in) << c.name;
    EXPECT_EQ(token.has_value(), c.signed_in) << c.name;  // a token check starts only when signed in
    if (c.signed_in) {
      // The token handed back for checking must be the very token held in the restored session.
      EXPECT_EQ(*token, fields.session->jeton) << c.name;
    }
    EXPECT_EQ(fields.pseudo_field, c.player_name) << c.name;
    // The record should survive only when one was stored and the row does not expect it erased;
    // with nothing stored, both sides are false.
    EXPECT_EQ(store.stored_text().has_value(), c.stored.has_value() && !c.erased) << c.name;
  }
}

TEST(StoredSession, StoreWritesTheRecordUnderThePlayerName) {
  FakeCredentialStore store;
  ASSERT_TRUE(compte::store_session(store, demo));
  // The credential is looked up under a fixed key, and its user field must carry the player name,
  // not the token.
  const auto& credential = store.records.at("Velmora/session");
  EXPECT_EQ(credential.user, "demo");
  EXPECT_EQ(*store.stored_text(), compte::session_record_text(demo));

  // With writes refused, store_session is expected to return an error combining its own prefix
  // with the store's reason.
  store.refuse_writes = true;
  auto refused = compte::store_session(store, demo);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "jeton non enregistré : trousseau verrouillé");
}

// Resets the language to French at both ends, so a test that switches language cannot change the
// expected strings of the next one.
class AccountSteps : public ::testing::Test {
 protected:
  void SetUp() override { commun::set_language(commun::Langue::fr); }
  void TearDown() override { commun::set_language(commun::Langue::fr); }
  FakeCredentialStore store;
  AccountFields fields;
};

TEST_F(AccountSteps, SuccessfulSignInStoresOrForgetsTheSession) {
  // Stay signed in: stored, held, name kept.
  fields.error = compte::SignInError{"ancienne erreur", compte::FormField::form};
  // stay_signed_in is never set here, yet the record is expected to be stored, so its default in
  // AccountFields is true.
  EXPECT_TRUE(compte::apply_sign_in_result(fields, demo, store));
  EXPECT_EQ(fields.session, demo);
  EXPECT_EQ(fields.pseudo_field, "demo");
  EXPECT_FALSE(fields.error);
  EXPECT_EQ(*store.stored_text(), compte::session_record_text(demo));

  // Not staying signed in erases what an earlier run stored.
  fields.stay_signed_in = false;
  // The new session is still held in memory even though the store now holds nothing.
  EXPECT_TRUE(compte::apply_sign_in_result(fields, Session{"autre", "k", demo.expiration}, store));
  EXPECT_FALSE(store.stored_text());
  EXPECT_EQ(fields.session->pseudo, "autre");
}

// A refused store write is not a sign-in failure: the call still returns true and holds the
// session, and only a notice warns that the next launch will need a new sign-in.
TEST_F(AccountSteps, StoreFailureKeepsThePlayerSignedInForThisRun) {
  store.refuse_writes = true;
  EXPECT_TRUE(compte::apply_sign_in_result(fields, demo, store));
  EXPECT_EQ(fields.session, demo);
  EXPECT_EQ(fields.notice,
            std::string("Connecté pour cette fois seulement : ") + kStoreFr +
                " n'a pas pu retenir la connexion. Il faudra vous reconnecter au prochain lancement.");
  // The log must carry the store's refusal reason but never the token itself.
  std::string log = vmr_tests::log_text();
  EXPECT_NE(log.find("identifiant non enregistré dans Windows : jeton non enregistré : trousseau verrouillé"),
            std::string::npos);
  EXPECT_EQ(log.find(demo.jeton), std::string::npos);
}

TEST_F(AccountSteps, FailedSignInLeavesTheStoredSessionAlone) {
  store.put_text(compte::session_record_text(demo));
  fields.session = demo;
  // A SignInMessage result becomes a form-level error and returns false; the session already held
  // and the stored record must stay untouched.
  EXPECT_FALSE(compte::apply_sign_in_result(fields, compte::SignInMessage{"Mot de passe incorrect."}, store));
  EXPECT_EQ(fields.error, (compte::SignInError{"Mot de passe incorrect.", compte::FormField::form}));
  EXPECT_EQ(fields.session, demo);
  EXPECT_TRUE(store.stored_text());
}

TEST_F(AccountSteps, AccountStateForgetsTheStoredSession) {
  store.put_text(compte::session_record_text(demo));
  fields.error = compte::SignInError{"x", compte::FormField::form};
  // An account-state result replaces the error with that state and erases the stored record, yet
  // returns false because no session was obtained.
  EXPECT_FALSE(compte::apply_sign_in_result(fields, net::AccountState::waiting_list, store));
  EXPECT_EQ(fields.account_state, net::AccountState::waiting_list);
  EXPECT_FALSE(fields.error);
  EXPECT_FALSE(store.stored_text());
}

// Once the form passes, begin_sign_in should trim the name but not the password. It should also
// clear the password field and any earlier notice, account state and error.
TEST_F(AccountSteps, BeginSignInTakesThePasswordOutOfTheForm) {
  fields.notice = "ancienne notice";
  fields.account_state = net::AccountState::refused;
  fields.pseudo_field = "  Éloïse_99 ";
  fields.password_field = " motdepasse ";
  auto start = compte::begin_sign_in(fields, "ws://127.0.0.1:8123/ws");
  ASSERT_TRUE(start);
  EXPECT_EQ(start->pseudo, "Éloïse_99");
  EXPECT_EQ(start->password, " motdepasse ");
  EXPECT_EQ(start->service_base, "http://127.0.0.1:8123");
  EXPECT_TRUE(fields.password_field.empty());
  EXPECT_FALSE(fields.notice);
  EXPECT_FALSE(fields.account_state);
  EXPECT_FALSE(fields.error);

  // "court" has 5 characters, under the 8-character minimum, so the form is rejected with the
  // error on the password field.
  fields.password_field = "court";
  EXPECT_FALSE(compte::begin_sign_in(fields, "ws://127.0.0.1:8123/ws"));
  EXPECT_EQ(fields.error->field, compte::FormField::password);
  EXPECT_EQ(fields.password_field, "court");  // nothing was sent: the field keeps it
}

TEST_F(AccountSteps, SignOutClearsEverythingButTheName) {
  store.put_text(compte::session_record_text(demo));
  fields.session = demo;
  fields.pseudo_field = "demo";
  fields.error = compte::SignInError{"x", compte::FormField::form};
  fields.account_state = net::AccountState::refused;
  // The optional notice passed to sign_out becomes the shown notice, while session, error and
  // account state are cleared and the stored record erased.
  compte::sign_out(fields, store, "Session expirée : reconnectez-vous.");
  EXPECT_FALSE(fields.session);
  EXPECT_FALSE(fields.error);
  EXPECT_FALSE(fields.account_state);
  EXPECT_EQ(fields.notice, "Session expirée : reconnectez-vous.");
  EXPECT_EQ(fields.pseudo_field, "demo");
  EXPECT_FALSE(store.stored_text());
}

// Each row is a token-check result arriving for the session whose token is in checked_token. Valid
// and undetermined leave everything as is; an expired token or an account state signs out and
// erases the store, showing the notice or state. When session_changed swaps in another session
// first, the result no longer matches checked_token and must be ignored entirely.
TEST_F(AccountSteps, TokenCheckResultsTable) {
  struct Case {
    const char* name;
    compte::TokenCheckResult result;
    bool session_changed;  // signed out and in again with another token meanwhile
    bool signed_out;
    std::optional<std::string> notice;
    std::optional<net::AccountState> state;
  } cases[] = {
      {"valid", compte::TokenValid{}, false, false, std::nullopt, std::nullopt},
      {"undetermined", compte::TokenUndetermined{}, false, false, std::nullopt, std::nullopt},
      {"expired", compte::TokenExpired{"Session expirée : reconnectez-vous."}, false, true,
       "Session expirée : reconnectez-vous.", std::nullopt},
      {"refused account", net::AccountState::refused, false, true, std::nullopt, net::AccountState::refused},
      {"expired, other session", compte::TokenExpired{"Session expirée : reconnectez-vous."}, true, false,
       std::nullopt, std::nullopt},
      {"refused, other session", net::AccountState::waiting_list, true, false, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    FakeCredentialStore s;
    s.put_text(compte::session_record_text(demo));
    AccountFields f;
    f.session = demo;
    f.checked_token = demo.jeton;
    if (c.session_changed) f.session = Session{"autre", "autre-jeton", demo.expiration};
    compte::apply_token_check_result(f, c.result, s);
    // Signing out and erasing the store go together: the same flag drives both checks.
    EXPECT_EQ(!f.session.has_value(), c.signed_out) << c.name;
    EXPECT_EQ(f.notice, c.notice) << c.name;
    EXPECT_EQ(f.account_state, c.state) << c.name;
    EXPECT_EQ(!s.stored_text().has_value(), c.signed_out) << c.name;
  }
}

// After sign_out, a late expiry result finds no session, so it must add neither a notice nor a log
// line.
TEST_F(AccountSteps, RefusalAfterSignOutChangesNothing) {
  fields.session = demo;
  fields.checked_token = demo.jeton;
  compte::sign_out(fields, store);
  // The log's length in bytes is taken as a marker; any new line would make it grow.
  const std::size_t lines_before = vmr_tests::log_text().size();
  compte::apply_token_check_result(fields, compte::TokenExpired{"Session expirée : reconnectez-vous."}, store);
  EXPECT_FALSE(fields.notice);
  EXPECT_EQ(vmr_tests::log_text().size(), lines_before);  // no second log line
}
