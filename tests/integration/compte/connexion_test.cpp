/*
 * Drives compte::sign_in and its task form against the local services, through the WithServices
 * fixture, which supplies the server, its scenario rules and the log. The scenario rules turn each
 * request into a chosen status and body. Each case checks the result variant (a Session, an
 * account state, or a message for the player) together with the log lines that the same call
 * wrote. Several checks also confirm that neither the token nor the password ever reaches the log.
 */
#include <gtest/gtest.h>

#include "commun/canal.hpp"
#include "compte/connexion.hpp"
#include "compte/session.hpp"
#include "services.hpp"

using compte::SignInMessage;
using compte::SignInResult;
using vmr_tests::WithServices;

namespace {

const std::string password(services_locaux::demo_password);
constexpr const char* unexpected_fr = "Le serveur a répondu de façon inattendue. Réessayez dans quelques minutes";

// Gives "(pas un message)" for a Session or account state, so a failed check still prints
// something readable instead of failing on a null pointer.
std::string message_of(const SignInResult& r) {
  auto* m = std::get_if<SignInMessage>(&r);
  return m != nullptr ? m->text : "(pas un message)";
}

// A port on which nobody listens: bound, then closed.
int closed_port() {
  // The server lives in `started`, which is destroyed when the function returns, so the port it
  // was given is freed and nobody listens on it afterwards; 1 is returned if the start fails.
  auto started = services_locaux::Server::start({std::filesystem::temp_directory_path(), 0, std::nullopt});
  return started ? (*started)->port() : 1;
}

}  // namespace

using SignIn = WithServices;

TEST_F(SignIn, AcceptedGivesTheSessionAsSent) {
  // The name is sent as "DEMO", but the session carries the spelling the service answers with.
  SignInResult r = compte::sign_in(server->base(), "DEMO", password);
  auto* session = std::get_if<compte::Session>(&r);
  ASSERT_NE(session, nullptr) << message_of(r);
  EXPECT_EQ(session->pseudo, "demo");  // the service's spelling
  EXPECT_EQ(session->jeton.size(), 64u);
  EXPECT_TRUE(compte::parse_utc_timestamp(session->expiration));
  EXPECT_TRUE(compte::session_is_current(*session));

  std::string log = new_log();
  // Neither the token nor the password may show in what this sign-in logged.
  EXPECT_EQ(log.find(session->jeton), std::string::npos);
  EXPECT_EQ(log.find(password), std::string::npos);
}

TEST_F(SignIn, ServiceAnswersTable) {
  struct Case {
    const char* name;
    const char* rule;  // null: the service's own answer
    const char* player_name;
    const char* password;  // null: the demo password
    // Either the exact message the player sees or the account state the result must hold instead
    // of a message.
    std::variant<std::string, net::AccountState> expected;
    const char* log;  // a line expected in the log, or null
  } cases[] = {
      {"wrong password", nullptr, "demo", "pas-le-bon-mot", std::string("Pseudo ou mot de passe incorrect."), nullptr},
      {"waiting list", nullptr, "attente", nullptr, net::AccountState::waiting_list, nullptr},
      {"refused", nullptr, "refuse", nullptr, net::AccountState::refused, nullptr},
      {"state wins over its text", R"({"statut":403,"corps":"{\"code\":\"compteEnAttente\",\"erreur\":\"x\"}"})",
       "demo", nullptr, net::AccountState::waiting_list, nullptr},
      {"500 without message", R"({"statut":500,"corps":""})", "demo", nullptr,
       std::string(unexpected_fr) + " (code 500)", "connexion : réponse HTTP 500 sans message"},
      {"400 with a blank message", R"({"statut":400,"corps":"{\"erreur\":\"  \"}"})", "demo", nullptr,
       std::string(unexpected_fr) + " (code 400)", "connexion : réponse HTTP 400 sans message"},
      {"403 with an unknown code", R"({"statut":403,"corps":"{\"code\":\"CompteRefuse\",\"erreur\":\"Non.\"}"})",
       "demo", nullptr, std::string("Non."), nullptr},
      {"201 is not a success",
       R"({"statut":201,"corps":"{\"pseudo\":\"demo\",\"jeton\":\"j\",\"expiration\":\"2030-01-01T00:00:00Z\"}"})",
       "demo", nullptr, std::string(unexpected_fr) + " (code 201)", "connexion : réponse HTTP 201 sans message"},
      {"expiry not in UTC",
       R"({"statut":200,"corps":"{\"pseudo\":\"demo\",\"jeton\":\"j\",\"expiration\":\"2030-01-01T00:00:00+01:00\"}"})",
       "demo", nullptr, std::string(unexpected_fr), "connexion : réponse incomplète (pseudo, jeton ou expiration)"},
      {"empty token",
       R"({"statut":200,"corps":"{\"pseudo\":\"demo\",\"jeton\":\"\",\"expiration\":\"2030-01-01T00:00:00Z\"}"})",
       "demo", nullptr, std::string(unexpected_fr), "connexion : réponse incomplète (pseudo, jeton ou expiration)"},
      {"unreadable", R"({"statut":200,"corps":"{\"pseudo\":\"demo\",\"jeton\":\"j\"}"})", "demo", nullptr,
       std::string(unexpected_fr), "connexion : réponse illisible : "},
      {"server text with an address", R"({"statut":503,"corps":"{\"erreur\":\"Panne sur db1.example.org, patientez.\"}"})",
       "demo", nullptr, std::string("Panne sur [adresse], patientez."), nullptr},
  };
  for (const auto& c : cases) {
    // The rule's keys follow the path of the sign-in.
    std::string rule = c.rule == nullptr ? "" : R"({"chemin":"/api/comptes/connexion",)" + std::string(c.rule).substr(1);
    scenario(("{\"regles\":[" + rule + "]}").c_str());
    // Log offset taken before the call, so only this case's lines are compared.
    const std::size_t before = vmr_tests::log_text().size();
    SignInResult r = compte::sign_in(server->base(), c.player_name, c.password != nullptr ? c.password : password);
    if (auto* text = std::get_if<std::string>(&c.expected)) {
      EXPECT_EQ(message_of(r), *text) << c.name;
    } else {
      auto* state = std::get_if<net::AccountState>(&r);
      ASSERT_NE(state, nullptr) << c.name << " : " << message_of(r);
      EXPECT_EQ(*state, std::get<net::AccountState>(c.expected)) << c.name;
    }
    std::string log = vmr_tests::log_text().substr(before);
    if (c.log != nullptr) {
      EXPECT_NE(log.find(c.log), std::string::npos) << c.name << "\n" << log;
    } else {
      // A case that names no log line must log nothing at all.
      EXPECT_EQ(log, "") << c.name;
    }
  }
  EXPECT_EQ(new_log().find(password), std::string::npos);
}

TEST_F(SignIn, ServerTextsFollowTheInterfaceLanguage) {
  // The wrong-password text the service sends in French is shown in English, and so is the
  // fallback message for a 500.
  commun::set_language(commun::Langue::en);
  EXPECT_EQ(message_of(compte::sign_in(server->base(), "demo", "pas-le-bon-mot")), "Incorrect username or password.");
  scenario(R"({"regles":[{"chemin":"/api/comptes/connexion","statut":500}]})");
  EXPECT_EQ(message_of(compte::sign_in(server->base(), "demo", password)),
            "The server gave an unexpected answer. Please try again in a few minutes (code 500)");
}

TEST_F(SignIn, NoAnswerAndRefusedAddress) {
  // Unreachable: the player is asked to check their connection, and the log masks the address as
  // [adresse].
  const std::string base = "http://127.0.0.1:" + std::to_string(closed_port());
  EXPECT_EQ(message_of(compte::sign_in(base, "demo", password)),
            "Serveur injoignable. Vérifiez votre connexion internet, puis réessayez.");
  EXPECT_NE(new_log().find("connexion : [adresse] injoignable : "), std::string::npos) << new_log();

  // A refused address gets a different message from an unreachable one and its own log line.
  EXPECT_EQ(message_of(compte::sign_in("http://example.com", "demo", password)),
            "Serveur injoignable. Réessayez dans quelques minutes.");
  EXPECT_NE(new_log().find("connexion : Adresse refusée"), std::string::npos) << new_log();
  EXPECT_EQ(new_log().find(password), std::string::npos);
}

TEST_F(SignIn, TaskSendsOneResultAndAsksForARepaint) {
  auto [sender, receiver] = commun::make_channel<SignInResult>();
  vmr_tests::RepaintSignal repaint;
  compte::run_sign_in_task(server->base(), "demo", password, sender, repaint.handle());
  // wait() returns once the task has asked for a repaint; by then its single result is already in
  // the channel.
  ASSERT_TRUE(repaint.wait());
  auto result = receiver.try_receive();
  ASSERT_TRUE(result);
  EXPECT_TRUE(std::holds_alternative<compte::Session>(*result)) << message_of(*result);
}
