/*
 * Checks how the stored-token check sorts each answer of the local services into valid, expired,
 * waiting list, refused or undetermined, what it logs in each case, and that the token itself
 * never reaches the log. The fixture writes the accounts file, starts the services and signs in
 * once to get a live token. Each table case then changes the accounts or the scenario rules before
 * its own check.
 */
#include <gtest/gtest.h>

#include "commun/canal.hpp"
#include "compte/connexion.hpp"
#include "compte/verification.hpp"
#include "services.hpp"

using compte::TokenCheckResult;
using vmr_tests::WithServices;

namespace {

// Returns an empty string when the sign-in does not give a session; SetUp asserts on that.
std::string demo_token(services_locaux::Server& server) {
  auto r = compte::sign_in(server.base(), "lea", "mot-de-passe-de-lea");
  auto* session = std::get_if<compte::Session>(&r);
  return session != nullptr ? session->jeton : std::string();
}

// Any result that is none of the three token alternatives is read as an account state:
// waiting_list keeps its name, and every other state counts as "refused".
const char* kind(const TokenCheckResult& r) {
  if (std::holds_alternative<compte::TokenValid>(r)) return "valid";
  if (std::holds_alternative<compte::TokenExpired>(r)) return "expired";
  if (std::holds_alternative<compte::TokenUndetermined>(r)) return "undetermined";
  return std::get<net::AccountState>(r) == net::AccountState::waiting_list ? "waiting_list" : "refused";
}

}  // namespace

class TokenCheck : public WithServices {
 protected:
  void SetUp() override {
    // The accounts file is written before WithServices::SetUp starts the services.
    accounts("accepte");
    WithServices::SetUp();
    token = demo_token(*server);
    ASSERT_FALSE(token.empty());
  }
  void accounts(const char* state) {
    vmr_tests::write_file(folder / "comptes.json",
                          std::string(R"({"comptes":[{"pseudo":"lea","motDePasse":"mot-de-passe-de-lea","etat":")") +
                              state + R"("}]})");
  }
  std::string token;
};

TEST_F(TokenCheck, AnswersTable) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    bool use_token;
    const char* expected;
    const char* log;
  } cases[] = {
      {"live token", [] {}, true, "valid", nullptr},
      {"204", [&] { scenario(R"({"regles":[{"chemin":"/api/compte/inventaire","statut":204}]})"); }, true, "valid",
       nullptr},
      {"unknown token", [] {}, false, "expired", "jeton enregistré : réponse HTTP 401"},
      {"account now on the waiting list", [&] { accounts("attente"); }, true, "waiting_list",
       "jeton enregistré : réponse HTTP 403"},
      {"403 with a code",
       [&] {
         // All cases share one server, so this undoes the waiting-list state that the previous
         // case left behind.
         accounts("accepte");
         scenario(R"({"regles":[{"chemin":"/api/compte/inventaire","statut":403,"corps":"{\"code\":\"compteRefuse\"}"}]})");
       },
       true, "refused", "jeton enregistré : réponse HTTP 403"},
      {"403 without a code",
       [&] { scenario(R"({"regles":[{"chemin":"/api/compte/inventaire","statut":403,"corps":"{\"erreur\":\"x\"}"}]})"); },
       true, "undetermined", "jeton enregistré : réponse HTTP 403"},
      {"500", [&] { scenario(R"({"regles":[{"chemin":"/api/compte/inventaire","statut":500}]})"); }, true,
       "undetermined", "jeton enregistré : réponse HTTP 500"},
  };
  for (const auto& c : cases) {
    // Clears the rules left by the previous case, so each case starts from the plain services
    // before its own arrangement.
    scenario(R"({"regles":[]})");
    c.arrange();
    // The log size is taken per case, so each expectation sees only that check's lines; a null log
    // field means the check must write nothing.
    const std::size_t before = vmr_tests::log_text().size();
    TokenCheckResult r = compte::check_stored_token(server->base(), c.use_token ? token : "inconnu");
    EXPECT_STREQ(kind(r), c.expected) << c.name;
    std::string log = vmr_tests::log_text().substr(before);
    if (c.log != nullptr) {
      EXPECT_NE(log.find(c.log), std::string::npos) << c.name << "\n" << log;
    } else {
      EXPECT_EQ(log, "") << c.name;
    }
  }
  // Across all the cases, the live token never appears in the log.
  EXPECT_EQ(new_log().find(token), std::string::npos);
}

TEST_F(TokenCheck, ExpiredCarriesTheNoticeInTheLanguageOfTheMoment) {
  commun::set_language(commun::Langue::en);
  TokenCheckResult r = compte::check_stored_token(server->base(), "inconnu");
  ASSERT_TRUE(std::holds_alternative<compte::TokenExpired>(r));
  EXPECT_EQ(std::get<compte::TokenExpired>(r).text, "Session expired: please sign in again.");
}

TEST_F(TokenCheck, NoAnswerOrRefusedAddressIsUndetermined) {
  // The port is read before the reset, because server is null afterwards.
  const int port = server->port();
  server.reset();  // nobody listens there any more
  TokenCheckResult r = compte::check_stored_token("http://127.0.0.1:" + std::to_string(port), token);
  EXPECT_STREQ(kind(r), "undetermined");
  EXPECT_NE(new_log().find("jeton enregistré : vérification impossible : "), std::string::npos) << new_log();

  const std::size_t before = vmr_tests::log_text().size();
  EXPECT_STREQ(kind(compte::check_stored_token("http://example.com", token)), "undetermined");
  EXPECT_EQ(vmr_tests::log_text().substr(before), "");  // a refused address is not logged
}

TEST_F(TokenCheck, TaskSendsOneResultAndAsksForARepaint) {
  auto [sender, receiver] = commun::make_channel<TokenCheckResult>();
  vmr_tests::RepaintSignal repaint;
  // try_receive does not wait, so the result must already be on the channel once the repaint has
  // been signalled.
  compte::run_token_check_task(server->base(), token, sender, repaint.handle());
  ASSERT_TRUE(repaint.wait());
  auto result = receiver.try_receive();
  ASSERT_TRUE(result);
  EXPECT_STREQ(kind(*result), "valid");
}
