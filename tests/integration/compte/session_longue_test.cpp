// A session whose record is larger than the Windows Credential Manager keeps
// (2 560 bytes per credential): the store's refusal reaches the player as the
// for-this-time-only notice, nothing is half-stored, and the long token still
// works for this run.
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "compte/connexion.hpp"
#include "compte/etat_connexion.hpp"
#include "compte/verification.hpp"
#include "services.hpp"

#include "commun/magasin_identifiants.hpp"

using vmr_tests::kStoreEn;
using vmr_tests::kStoreFr;


namespace {

#ifdef _WIN32
// The real Credential Manager (under Wine in CI).
using LimitedStore = compte::SystemCredentialStore;
#else
// The Secret Service has no such limit: the store at the system's edge with
// the Credential Manager's, beside the real one that tests_compte_integration
// meets under Wine.
class LimitedStore final : public compte::CredentialStore {
 public:
  std::expected<std::optional<plateforme::Credential>, std::string> read(const std::string& target) override {
    auto it = records_.find(target);
    if (it == records_.end()) return std::optional<plateforme::Credential>();
    return std::optional<plateforme::Credential>(it->second);
  }
  std::expected<void, std::string> write(const std::string& target, const plateforme::Credential& credential) override {
    if (credential.secret.size() > 2560) return std::unexpected(std::string("longueur incorrecte (code 24)"));
    records_[target] = credential;
    return {};
  }
  std::expected<void, std::string> remove(const std::string& target) override {
    records_.erase(target);
    return {};
  }

 private:
  std::map<std::string, plateforme::Credential> records_;
};
#endif

}  // namespace

class LongSession : public vmr_tests::WithServices {
 protected:
  void SetUp() override {
    std::ofstream(folder / "comptes.json")
        << R"({"comptes":[{"pseudo":"longue","motDePasse":"mot-de-passe-long","longueurJeton":4096},
                          {"pseudo":"courte","motDePasse":"mot-de-passe-court"}]})";
    WithServices::SetUp();
  }

  compte::Session sign_in(const char* player_name, const char* password) {
    auto r = compte::sign_in(server->base(), player_name, password);
    EXPECT_TRUE(std::holds_alternative<compte::Session>(r));
    return std::holds_alternative<compte::Session>(r) ? std::get<compte::Session>(r) : compte::Session{};
  }
};

TEST_F(LongSession, RecordTooLargeForTheStoreIsKeptForThisRunOnlyAndSaidSo) {
  LimitedStore store;
  compte::forget_stored_session(store);
  const compte::Session session = sign_in("longue", "mot-de-passe-long");
  ASSERT_EQ(session.jeton.size(), 4096u);
  ASSERT_GT(compte::session_record_text(session).size(), 2560u);

  compte::AccountFields fields;
  fields.stay_signed_in = true;
  EXPECT_TRUE(compte::apply_sign_in_result(fields, session, store));
  ASSERT_TRUE(fields.session);
  EXPECT_EQ(fields.session->jeton, session.jeton);
  ASSERT_TRUE(fields.notice);
  EXPECT_TRUE(fields.notice->starts_with(std::string("Connecté pour cette fois seulement : ") + kStoreFr + " n'a pas pu retenir la connexion."))
      << *fields.notice;
  const std::string log = new_log();
  EXPECT_NE(log.find("identifiant non enregistré dans Windows : jeton non enregistré : "), std::string::npos) << log;
  EXPECT_EQ(log.find(session.jeton), std::string::npos);

  // Nothing half-written: the next start finds no session.
  EXPECT_FALSE(compte::load_stored_session(store).session);
  // The long token itself is good for this run.
  EXPECT_TRUE(std::holds_alternative<compte::TokenValid>(compte::check_stored_token(server->base(), session.jeton)));
}

TEST_F(LongSession, OrdinaryRecordIsStoredAndReadBack) {
  LimitedStore store;
  const compte::Session session = sign_in("courte", "mot-de-passe-court");
  compte::AccountFields fields;
  fields.stay_signed_in = true;
  EXPECT_TRUE(compte::apply_sign_in_result(fields, session, store));
  EXPECT_FALSE(fields.notice);
  auto loaded = compte::load_stored_session(store);
  ASSERT_TRUE(loaded.session);
  EXPECT_EQ(loaded.session->jeton, session.jeton);
  compte::forget_stored_session(store);
}
