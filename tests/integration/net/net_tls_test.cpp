// The HTTP client against a real TLS server on the loopback: the built-in
// root list, redirects and the refusal of plain http. The TLS server needs
// cpp-httplib built with OpenSSL, as Debian's is (Linux only here; the Windows
// build checks the refusal against a native server in tests_tls_windows).
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <cstdlib>

#include "commun/dossier_temporaire.hpp"
#include "integration/net/serveurs_test.hpp"
#include "net/net.hpp"

using vmr_tests::InBackground;
using vmr_tests::add_redirect_routes;
using vmr_tests::TempFolder;

class ClientHttps : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dossier_ = new TempFolder();
    const std::string command =
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj /CN=127.0.0.1"
        " -addext subjectAltName=IP:127.0.0.1,DNS:localhost -keyout '" +
        (*dossier_ / "cle.pem").string() + "' -out '" + (*dossier_ / "cert.pem").string() + "' 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << "openssl est nécessaire pour ce test";
    racine_ = vmr_tests::read_file(*dossier_ / "cert.pem");

    clair_ = new InBackground<httplib::Server>();
    clair_->server.Get("/fin", [](const httplib::Request&, httplib::Response& r) {
      ++plain_visits_;
      r.set_content("en clair", "text/plain");
    });
    clair_->start();

    tls_ = new InBackground<httplib::SSLServer>((*dossier_ / "cert.pem").c_str(), (*dossier_ / "cle.pem").c_str());
    ASSERT_TRUE(tls_->server.is_valid());
    add_redirect_routes(tls_->server);
    tls_->server.Get("/texte", [](const httplib::Request&, httplib::Response& r) { r.set_content("bonjour", "text/plain"); });
    tls_->server.Get("/vers-http", [](const httplib::Request&, httplib::Response& r) {
      r.set_redirect("http://127.0.0.1:" + std::to_string(clair_->port) + "/fin");
    });
    tls_->start();
  }
  static void TearDownTestSuite() {
    delete tls_;
    delete clair_;
    delete dossier_;
  }

  static std::string url(std::string_view path) { return "https://127.0.0.1:" + std::to_string(tls_->port) + std::string(path); }
  static net::ClientProfile with_root(net::ClientProfile profile) {
    profile.test_root_certificates = racine_;
    return profile;
  }

  static inline TempFolder* dossier_ = nullptr;
  static inline std::string racine_;
  static inline InBackground<httplib::Server>* clair_ = nullptr;
  static inline InBackground<httplib::SSLServer>* tls_ = nullptr;
  static inline std::atomic<int> plain_visits_{0};
};

TEST_F(ClientHttps, SelfSignedCertificateIsRefusedByTheBuiltInList) {
  for (const auto& profile : {net::website_profile(), net::service_profile()}) {
    net::HttpClient client(profile);
    auto refuse = client.send(net::get_request(url("/texte")));
    ASSERT_FALSE(refuse);
    EXPECT_FALSE(refuse.error().status);
    EXPECT_NE(refuse.error().text.find("certificate"), std::string::npos) << refuse.error().text;
  }
  // The same server is reached once its certificate is the trusted root.
  net::HttpClient trusting(with_root(net::website_profile()));
  auto accepted = trusting.send(net::get_request(url("/texte")));
  ASSERT_TRUE(accepted) << accepted.error().text;
  EXPECT_EQ(accepted->read_text(100).value_or(""), "bonjour");
}

TEST_F(ClientHttps, WebsiteClientFollowsThreeRedirectsAndNoMore) {
  net::HttpClient client(with_root(net::website_profile()));
  auto three = client.send(net::get_request(url("/r/3")));
  ASSERT_TRUE(three) << three.error().text;
  EXPECT_EQ(three->read_text(100).value_or(""), "fin");
  auto four = client.send(net::get_request(url("/r/4")));
  ASSERT_FALSE(four);
  EXPECT_FALSE(four.error().status);
  EXPECT_NE(four.error().text.find("redirect"), std::string::npos) << four.error().text;
}

TEST_F(ClientHttps, WebsiteClientRefusesPlainHttp) {
  net::HttpClient client(with_root(net::website_profile()));
  auto redirected = client.send(net::get_request(url("/vers-http")));
  ASSERT_FALSE(redirected);
  EXPECT_FALSE(redirected.error().status);
  EXPECT_NE(redirected.error().text.find("http"), std::string::npos) << redirected.error().text;
  auto direct = client.send(net::get_request("http://127.0.0.1:" + std::to_string(clair_->port) + "/fin"));
  ASSERT_FALSE(direct);
  EXPECT_EQ(plain_visits_.load(), 0);

  // Nor does the service client go down from https to plain http: a 307
  // would otherwise resend a sign-in body in the clear to any host.
  net::HttpClient service(with_root(net::service_profile()));
  auto followed = service.send(net::get_request(url("/vers-http")));
  ASSERT_FALSE(followed);
  EXPECT_FALSE(followed.error().status);
  auto posted = service.send(net::post_json_request(url("/vers-http"), R"({"motDePasse":"x"})"));
  ASSERT_FALSE(posted);
  EXPECT_EQ(plain_visits_.load(), 0);
  // A plain http start (allowed towards localhost only) is served as before.
  auto local = service.send(net::get_request("http://127.0.0.1:" + std::to_string(clair_->port) + "/fin"));
  ASSERT_TRUE(local) << local.error().text;
  EXPECT_EQ(plain_visits_.load(), 1);
}
