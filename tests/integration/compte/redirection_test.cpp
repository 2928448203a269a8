// The sign-in against a service that redirects it to another server: the
// password must not follow.
#include <gtest/gtest.h>
#include <httplib.h>

#include <thread>

#include "compte/connexion.hpp"
#include "services.hpp"

using vmr_tests::WithServices;

namespace {

// A service whose sign-in answers with a redirect to `target`.
class RedirectingService {
 public:
  RedirectingService(std::string target, int status) {
    server_.Post("/api/comptes/connexion", [target, status](const httplib::Request&, httplib::Response& r) {
      r.set_redirect(target, status);
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~RedirectingService() {
    server_.stop();
    thread_.join();
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

}  // namespace

using SignInRedirect = WithServices;

TEST_F(SignInRedirect, ThePasswordIsNotSentToAnotherServer) {
  const std::string password(services_locaux::demo_password);
  // The local services would accept these credentials, were they sent there.
  for (int status : {307, 308}) {
    SCOPED_TRACE(status);
    RedirectingService service(server->base() + "/api/comptes/connexion", status);
    compte::SignInResult result = compte::sign_in(service.base(), "demo", password);
    auto* message = std::get_if<compte::SignInMessage>(&result);
    ASSERT_NE(message, nullptr) << "la connexion a suivi la redirection";
    EXPECT_EQ(message->text, "Le serveur a répondu de façon inattendue. Réessayez dans quelques minutes (code " +
                                 std::to_string(status) + ")");
  }
  EXPECT_EQ(server->request_count("/api/comptes/connexion"), 0u);
  EXPECT_NE(new_log().find("connexion : réponse HTTP 307 sans message"), std::string::npos) << new_log();
  EXPECT_EQ(new_log().find(password), std::string::npos);
}
