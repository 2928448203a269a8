// TLS through Schannel under the launcher's own root list. Wine accepts bad
// certificates when curl relies on the system store; with our list set a
// self-signed server must be refused. The server is `openssl s_server`,
// started natively by lancer-sous-wine, its port in VMR_PORT_TLS_AUTOSIGNE.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <string>

#include "net/net.hpp"
#include "plateforme/plateforme.hpp"

TEST(Win32Tls, SelfSignedServerIsRefusedWithOurRoots) {
  auto port = plateforme::environment_variable("VMR_PORT_TLS_AUTOSIGNE");
  if (!port || port->empty()) GTEST_SKIP() << "VMR_PORT_TLS_AUTOSIGNE absent (lancer-sous-wine le fournit)";
  const std::string url = "https://127.0.0.1:" + *port + "/";

  // Control: the handshake goes through Schannel when nothing is checked
  // (only the handshake: Wine's Schannel misses the server's closing).
  CURL* easy = curl_easy_init();
  ASSERT_NE(easy, nullptr);
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 0L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 0L);
  curl_easy_setopt(easy, CURLOPT_CONNECT_ONLY, 1L);
  curl_easy_setopt(easy, CURLOPT_TIMEOUT, 30L);
  CURLcode control = curl_easy_perform(easy);
  curl_easy_cleanup(easy);
  ASSERT_EQ(control, CURLE_OK) << curl_easy_strerror(control);

  for (auto make : {net::make_service_client, net::make_website_client}) {
    net::HttpClient client = make();
    auto answer = client.send(net::get_request(url));
    ASSERT_FALSE(answer.has_value()) << "certificat auto-signé accepté";
    EXPECT_FALSE(answer.error().status.has_value());
  }
}
