/*
 * Table-driven checks of the net layer: joining a base address and a path, reading a server's JSON
 * error body, mapping a 403 answer to an account state, building requests, the two client
 * profiles, the client's refusals before sending, and ConditionalCache's size limit. Each table
 * test loops over its cases and streams the inputs into the failure message, so a failing row
 * names itself. No server is needed, because every send made here is expected to fail without an
 * HTTP status.
 */
#include <gtest/gtest.h>

#include "net/conditionnel.hpp"
#include "net/net.hpp"

using namespace net;

TEST(JoinAddress, Table) {
  struct Case {
    std::string base, path, expected;
  } cases[] = {
      {"https://host///", "//api/etat", "https://host/api/etat"},
      {"https://host/", "/api/etat", "https://host/api/etat"},
      {"https://host", "api/etat", "https://host/api/etat"},
      {"https://host", " api/etat ", "https://host/api/etat"},
      {"  https://host/maj/ \t", "\u00a0version.json\u3000", "https://host/maj/version.json"},
      {"https://host", "HTTPS://other/x.zip", "HTTPS://other/x.zip"},
      {"https://host", "  http://other/x.zip ", "http://other/x.zip"},
      {"https://host", "httpx://other", "https://host/httpx://other"},
      {"https://host", "", "https://host/"},
      {"https://host", "///", "https://host/"},
      {"https://host/maj", "sous/dossier/a.zip", "https://host/maj/sous/dossier/a.zip"},
  };
  for (const auto& c : cases) EXPECT_EQ(join_address(c.base, c.path), c.expected) << c.base << " + " << c.path;
}

// A body is readable only as one JSON object with nothing after it, whose erreur and code, when
// present, are strings. A missing erreur reads as empty text and a null code as absent. A null
// erreur, a number, a repeated key, a top-level array or string, blank text, or a byte that is not
// valid UTF-8 makes the whole body unreadable.
TEST(ReadServerError, Table) {
  struct Case {
    std::string body;
    bool readable;
    std::string erreur;
    std::optional<std::string> code;
  } cases[] = {
      {R"({"erreur":"x"})", true, "x", std::nullopt},
      {R"({"erreur":"x","code":"compteRefuse"})", true, "x", "compteRefuse"},
      {R"({"code":null})", true, "", std::nullopt},
      {R"({})", true, "", std::nullopt},
      {R"( {"autre":[1,2],"erreur":"é"} )", true, "é", std::nullopt},
      {R"({"erreur":null})", false, "", std::nullopt},
      {R"({"erreur":1})", false, "", std::nullopt},
      {R"({"code":5})", false, "", std::nullopt},
      {R"({"code":"a","code":"b"})", false, "", std::nullopt},
      {R"({"erreur":"x"} y)", false, "", std::nullopt},
      {R"({"erreur":"x"}{})", false, "", std::nullopt},
      {"", false, "", std::nullopt},
      {"   ", false, "", std::nullopt},
      {R"(["erreur"])", false, "", std::nullopt},
      {R"("erreur")", false, "", std::nullopt},
      {"{\"erreur\":\"\xff\"}", false, "", std::nullopt},
  };
  for (const auto& c : cases) {
    auto read = read_server_error(c.body);
    // ASSERT ends the test at the first row whose readability differs, so read is dereferenced
    // only in rows that agree and expect a value.
    ASSERT_EQ(read.has_value(), c.readable) << c.body;
    if (read) {
      EXPECT_EQ(read->erreur, c.erreur) << c.body;
      EXPECT_EQ(read->code, c.code) << c.body;
    }
  }
}

// Only status 403 with a readable body whose code is exactly compteRefuse or compteEnAttente gives
// a state, and the match is case- and space-sensitive. A body that read_server_error rejects, such
// as a null erreur or a doubled code, gives none even with the right code.
TEST(AccountStateFromAnswer, Table) {
  struct Case {
    int status;
    std::string body;
    std::optional<AccountState> expected;
  } cases[] = {
      {401, R"({"code":"compteRefuse"})", std::nullopt},
      {403, R"({"code":"compteRefuse","erreur":""})", AccountState::refused},
      {403, R"({"code":"compteEnAttente","erreur":"x"})", AccountState::waiting_list},
      {403, R"({"code":"CompteRefuse"})", std::nullopt},
      {403, R"({"code":"compteRefuse "})", std::nullopt},
      {403, R"({"code":null})", std::nullopt},
      {403, R"({"erreur":"x"})", std::nullopt},
      {403, R"({"code":"compteRefuse","erreur":null})", std::nullopt},
      {403, R"({"code":"compteRefuse","code":"compteRefuse"})", std::nullopt},
      {403, "", std::nullopt},
      {200, R"({"code":"compteEnAttente"})", std::nullopt},
      {500, R"({"code":"compteEnAttente"})", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(account_state_from_answer(c.status, c.body), c.expected) << c.status << " " << c.body;
}

TEST(AccountState, TextsInBothLanguages) {
  EXPECT_EQ(net::account_state_text(net::AccountState::refused).fr, "Ce compte n'a pas été accepté pour l'alpha.");
  EXPECT_EQ(net::account_state_text(net::AccountState::refused).en, "This account was not accepted for the alpha.");
  EXPECT_EQ(net::account_state_text(net::AccountState::waiting_list).fr,
            "Votre compte est en liste d'attente. Vous recevrez un e-mail dès qu'il sera accepté.");
  EXPECT_EQ(net::account_state_text(net::AccountState::waiting_list).en,
            "Your account is on the waiting list. You will receive an e-mail as soon as it is accepted.");
}

TEST(Requests, HeadersSetByTheLauncher) {
  Request post = post_json_request("https://h/api/comptes/connexion", R"({"pseudo":"a"})");
  EXPECT_EQ(post.method, "POST");
  EXPECT_EQ(post.body, R"({"pseudo":"a"})");
  add_accept_language(post, "fr");
  add_accept_language(post, "en");  // a language change replaces the header, never doubles it
  using Headers = std::vector<std::pair<std::string, std::string>>;
  // The expected vector also fixes header order: Content-Type stays first and Accept-Language
  // follows it.
  EXPECT_EQ(post.headers, (Headers{{"Content-Type", "application/json"}, {"Accept-Language", "en"}}));
  EXPECT_FALSE(post.every_status_is_answer);

  // Unlike the POST, a GET gets no header from its builder.
  Request get = get_request("https://h/api/etat");
  EXPECT_EQ(get.method, "GET");
  EXPECT_TRUE(get.headers.empty());
  EXPECT_EQ(head_request("https://h/x.zip").method, "HEAD");
}

// The service profile bounds connect, headers and read separately, with no overall limit. The
// website profile bounds only connecting and the whole exchange, follows fewer redirects and
// allows https only.
TEST(Profiles, CarryTheTableValues) {
  using namespace std::chrono_literals;
  ClientProfile service = service_profile();
  EXPECT_EQ(service.connect_timeout, 8s);
  EXPECT_EQ(service.headers_timeout, std::optional<std::chrono::milliseconds>(15s));
  EXPECT_EQ(service.read_timeout, std::optional<std::chrono::milliseconds>(20s));
  EXPECT_FALSE(service.total_timeout);
  EXPECT_EQ(service.max_redirects, 10);
  EXPECT_FALSE(service.https_only);
  EXPECT_FALSE(service.test_root_certificates);

  ClientProfile website = website_profile();
  EXPECT_EQ(website.connect_timeout, 4s);
  EXPECT_FALSE(website.headers_timeout);
  EXPECT_FALSE(website.read_timeout);
  EXPECT_EQ(website.total_timeout, std::optional<std::chrono::milliseconds>(10s));
  EXPECT_EQ(website.max_redirects, 3);
  EXPECT_TRUE(website.https_only);
  EXPECT_FALSE(website.test_root_certificates);

  EXPECT_EQ(make_service_client().profile().headers_timeout, service.headers_timeout);
  EXPECT_TRUE(make_website_client().profile().https_only);
}

// send itself refuses a PUT and a header value holding CR LF. An error with no status marks a
// failure of the client, not an HTTP answer.
TEST(Client, RefusesWhatItCannotSendWithoutConnecting) {
  HttpClient client(service_profile());
  Request put = get_request("http://127.0.0.1:1/");
  put.method = "PUT";
  auto sent = client.send(put);
  ASSERT_FALSE(sent);
  EXPECT_FALSE(sent.error().status);

  Request injected = get_request("http://127.0.0.1:1/");
  injected.headers.emplace_back("Accept-Language", "fr\r\nX-Autre: 1");
  EXPECT_FALSE(client.send(injected));

  // The website client speaks https only: an http:// address is refused before any connection.
  HttpClient website = make_website_client();
  auto plain = website.send(get_request("http://127.0.0.1:1/"));
  ASSERT_FALSE(plain);
  EXPECT_FALSE(plain.error().status);
  EXPECT_NE(plain.error().text.find("http"), std::string::npos) << plain.error().text;
}

// Sixteen addresses at most: a seventeenth new one starts the cache afresh
// (addresses that keep changing are news queries, the oldest the least
// useful); an address already held is replaced in place.
TEST(ConditionalCache, HoldsSixteenAddressesAndStartsAfreshPastThem) {
  ConditionalCache cache;
  auto address = [](int i) { return "http://127.0.0.1:1/document-" + std::to_string(i); };
  for (int i = 0; i < 16; ++i) cache.keep(address(i), {"\"" + std::to_string(i) + "\"", "", "corps"});
  cache.keep(address(3), {"\"3 bis\"", "", "corps"});
  // held_under with an empty text counts sixteen, since replacing address 3 added no entry.
  EXPECT_EQ(cache.held_under("").size(), 16u);
  ASSERT_TRUE(cache.find(address(3)));
  EXPECT_EQ(cache.find(address(3))->etag, "\"3 bis\"");
  EXPECT_TRUE(cache.find(address(0)));

  // The seventeenth distinct address clears the sixteen held before it, so address 0 is gone and
  // only address 16 remains.
  cache.keep(address(16), {"\"16\"", "", "corps"});
  EXPECT_EQ(cache.held_under("").size(), 1u);
  EXPECT_FALSE(cache.find(address(0)));
  EXPECT_TRUE(cache.find(address(16)));

  // Built with false, the cache keeps nothing, so find returns no entry.
  ConditionalCache disabled(false);
  disabled.keep(address(0), {"\"0\"", "", "corps"});
  EXPECT_FALSE(disabled.find(address(0)));
}
