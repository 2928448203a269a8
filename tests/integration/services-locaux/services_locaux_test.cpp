// The local services driven by the launcher's own HTTP client over loopback.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "commun/dossier_temporaire.hpp"
#include "commun/json.hpp"
#include "net/net.hpp"
#include "services_locaux.hpp"

using namespace std::chrono_literals;
using services_locaux::Server;
using vmr_tests::TempFolder;
using vmr_tests::write_file;

namespace {

// The same size gives the same bytes each time, so any part of an answer can be compared with a
// substr of the fixture's file. The i/251 term shifts the 256-byte cycle of i*7.
std::string test_bytes(std::size_t size) {
  std::string text(size, '\0');
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return text;
}

// status_code stays 0 when no answer came. read_failure holds the read error when the body could
// not be read whole. response points at the fixture's last_answer and is valid only until the next
// exchange.
struct Exchange {
  int status_code = 0;
  std::string body;
  std::optional<std::string> read_failure;
  net::Answer* response = nullptr;
};

class ServicesLocaux : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(folder / "maj/jeu.zip", file);
    write_file(folder / "maj/version.json", R"({"version":"1.0.0"})");
    write_file(folder / "dehors.txt", "secret");
    auto started = Server::start({.folder = folder.path()});
    // A failed start stops the test here, before server is used.
    ASSERT_TRUE(started) << started.error();
    server = std::move(*started);
  }

  std::string url(std::string_view path) const { return net::join_address(server->base(), path); }

  // Sends and reads the whole body; a failed send is a test failure.
  Exchange exchange(net::Request request, net::ClientProfile profile = net::service_profile()) {
    // 4xx and 5xx statuses come back as answers that the tests can inspect. Without this flag they
    // come back as send errors, as ForcedStatusForTheNextRequestsOnly shows.
    request.every_status_is_answer = true;
    net::HttpClient client(profile);
    auto response = client.send(request);
    Exchange answer;
    if (!response) {
      ADD_FAILURE() << "pas de réponse : " << response.error().text;
      return answer;
    }
    answer.status_code = response->status();
    // The answer is kept in the fixture so its headers can still be read after exchange returns.
    // Keeping it replaces the previous one, which leaves older Exchange::response pointers
    // dangling.
    last_answer = std::make_unique<net::Answer>(std::move(*response));
    // The 64 MiB cap is far above any body served here.
    auto body = last_answer->read_bytes(64 * 1024 * 1024);
    if (body) {
      answer.body.assign(body->begin(), body->end());
    } else {
      answer.read_failure = body.error().text;
    }
    answer.response = last_answer.get();
    return answer;
  }

  Exchange fetch(std::string_view path, std::vector<std::pair<std::string, std::string>> header_list = {}) {
    auto request = net::get_request(url(path));
    // The given headers replace those of the request built by get_request.
    request.headers = std::move(header_list);
    return exchange(std::move(request));
  }

  // The credentials are sent as JSON fields pseudo and motDePasse. language goes into
  // Accept-Language, which picks the language of the error messages checked below.
  Exchange sign_in(std::string_view player_name, std::string_view word, std::string_view language = "fr") {
    auto request = net::post_json_request(
        url("api/comptes/connexion"), commun::json_compact(commun::Json{{"pseudo", player_name}, {"motDePasse", word}}));
    net::add_accept_language(request, language);
    return exchange(std::move(request));
  }

  Exchange inventory(std::optional<std::string> token, std::string_view language = "fr") {
    auto request = net::get_request(url("api/compte/inventaire"));
    // A nullopt token sends no Authorization header at all.
    if (token) request.headers.emplace_back("Authorization", "Bearer " + *token);
    net::add_accept_language(request, language);
    return exchange(std::move(request));
  }

  // Replaces the server's rules in-process. The admin/scenario route tested later does the same
  // over HTTP.
  void scenario(std::string_view text) { server->set_scenario(commun::Json::parse(text)); }

  TempFolder folder;
  // 300 × 1024 = 307200 bytes, the total that appears in every Content-Range expected below.
  std::string file = test_bytes(300 * 1024);
  std::unique_ptr<Server> server;
  std::unique_ptr<net::Answer> last_answer;
};

// A parse failure counts as a test failure and yields an empty Json, so the lookups that follow
// still run.
commun::Json json_of(const std::string& text) {
  auto answer = commun::parse_json_strict(text);
  EXPECT_TRUE(answer) << text;
  return answer ? *answer : commun::Json();
}

}  // namespace

TEST_F(ServicesLocaux, ServesUpdateFilesWithRanges) {
  Exchange whole = fetch("maj/jeu.zip");
  EXPECT_EQ(whole.status_code, 200);
  EXPECT_EQ(whole.body, file);
  EXPECT_EQ(whole.response->header("accept-ranges"), "bytes");

  struct Case {
    std::string range;
    int status_code;
    std::optional<std::string> content_range;
    std::string body;
  } cases[] = {
      {"bytes=1000-", 206, "bytes 1000-307199/307200", file.substr(1000)},
      {"bytes=0-9", 206, "bytes 0-9/307200", file.substr(0, 10)},
      {"bytes=307199-", 206, "bytes 307199-307199/307200", file.substr(307199)},
      {"bytes=-5", 206, "bytes 307195-307199/307200", file.substr(307195)},
      {"bytes=307200-", 416, "bytes */307200", ""},
      {"bytes=900000-", 416, "bytes */307200", ""},
      {"bytes=0-1,5-6", 200, std::nullopt, file},  // several ranges: the whole file
  };
  for (const auto& c : cases) {
    Exchange answer = fetch("maj/jeu.zip", {{"Range", c.range}});
    EXPECT_EQ(answer.status_code, c.status_code) << c.range;
    // header returns an optional, so the nullopt cases check that no Content-Range was sent.
    EXPECT_EQ(answer.response->header("content-range"), c.content_range) << c.range;
    // Compared inside EXPECT_TRUE so a failure does not print two 300 KiB bodies.
    EXPECT_TRUE(answer.body == c.body) << c.range;
  }

  // HEAD reports the full length while sending no body.
  Exchange head = exchange(net::head_request(url("maj/jeu.zip")));
  EXPECT_EQ(head.status_code, 200);
  EXPECT_EQ(head.response->header("Content-Length"), "307200");
  EXPECT_TRUE(head.body.empty());

  EXPECT_EQ(fetch("maj/version.json").body, R"({"version":"1.0.0"})");
}

TEST_F(ServicesLocaux, RefusesPathsOutsideTheUpdateFolder) {
  // Wine makes no symbolic links: there "maj/lien.txt" is simply absent.
  std::error_code link_error;
  // The error_code overload keeps a failed link from throwing. The loop expects 404 either way.
  std::filesystem::create_symlink(folder / "dehors.txt", folder / "maj/lien.txt", link_error);
  // Covers dot segments written plainly and percent-encoded, a link pointing out of maj, the
  // folder itself, a missing file, a doubled slash and an encoded slash. Each must give 404, and
  // no body may contain dehors.txt's text.
  for (std::string path : {"maj/../dehors.txt", "maj/%2e%2e/dehors.txt", "maj/lien.txt", "maj/", "maj/absent.zip",
                           "maj//etc/passwd", "maj/.%2f..%2fdehors.txt"}) {
    auto request = net::get_request(server->base() + "/" + path);
    Exchange answer = exchange(request);
    EXPECT_EQ(answer.status_code, 404) << path;
    EXPECT_EQ(answer.body.find("secret"), std::string::npos) << path;
  }
}

TEST_F(ServicesLocaux, SignInAnswersEachAccountKind) {
  // attente and refuse give 403 with a state that account_state_from_answer can read. A wrong
  // word, an unknown name, or a word with a trailing space give 401 with no state. The message
  // language follows the language argument.
  struct Case {
    std::string player_name, word, language;
    int status_code;
    std::optional<net::AccountState> state;
    std::string message;
  } cases[] = {
      {"attente", "demo-velmora", "fr", 403, net::AccountState::waiting_list, "Votre compte est en liste d'attente."},
      {"refuse", "demo-velmora", "en", 403, net::AccountState::refused, "This account was not accepted."},
      {"demo", "mauvais-mot", "fr", 401, std::nullopt, "Pseudo ou mot de passe incorrect."},
      {"demo", "mauvais-mot", "en", 401, std::nullopt, "Incorrect username or password."},
      {"inconnu", "demo-velmora", "en", 401, std::nullopt, "Incorrect username or password."},
      {"demo", "demo-velmora ", "fr", 401, std::nullopt, "Pseudo ou mot de passe incorrect."},
  };
  for (const auto& c : cases) {
    Exchange answer = sign_in(c.player_name, c.word, c.language);
    EXPECT_EQ(answer.status_code, c.status_code) << c.player_name;
    EXPECT_EQ(net::account_state_from_answer(answer.status_code, answer.body), c.state) << c.player_name;
    // Every refusal must carry a readable error body, whatever its status.
    auto body = net::read_server_error(answer.body);
    EXPECT_TRUE(body) << answer.body;
    if (!body) continue;
    EXPECT_EQ(body->erreur, c.message);
  }

  // A body that is not a sign-in request.
  auto request = net::post_json_request(url("api/comptes/connexion"), R"({"pseudo":"demo"})");
  Exchange malformed = exchange(request);
  EXPECT_EQ(malformed.status_code, 400);
  EXPECT_TRUE(net::read_server_error(malformed.body));

  // The service answers with its own spelling of the username.
  Exchange accepted = sign_in("DeMo", std::string(services_locaux::demo_password));
  ASSERT_EQ(accepted.status_code, 200);
  commun::Json session = json_of(accepted.body);
  EXPECT_EQ(session["pseudo"], "demo");
  ASSERT_TRUE(session["jeton"].is_string());
  // The token is 64 characters long. The expiration is 20 characters, with T at index 10 and a
  // final Z: the shape YYYY-MM-DDTHH:MM:SSZ.
  EXPECT_EQ(session["jeton"].get<std::string>().size(), 64u);
  std::string expiration = session["expiration"].get<std::string>();
  ASSERT_EQ(expiration.size(), 20u) << expiration;
  EXPECT_EQ(expiration[10], 'T');
  EXPECT_EQ(expiration.back(), 'Z');
  // A second sign-in for the same account issues a different token.
  EXPECT_NE(json_of(sign_in("demo", "demo-velmora").body)["jeton"], session["jeton"]);
}

TEST_F(ServicesLocaux, InventoryChecksTheTokenAndTheAccountState) {
  // The accounts file is written after the server started, and later rewrites change the answers
  // without a restart, so the file is read again on each request.
  write_file(folder / "comptes.json",
             R"({"comptes":[{"pseudo":"lea","motDePasse":"mot-de-passe-1"},{"pseudo":"zoe","motDePasse":"mot-de-passe-2"}]})");
  std::string lea_token = json_of(sign_in("lea", "mot-de-passe-1").body)["jeton"];
  std::string zoe_token = json_of(sign_in("zoe", "mot-de-passe-2").body)["jeton"];
  EXPECT_EQ(sign_in("demo", "demo-velmora").status_code, 401);  // the demo accounts give way to the file

  EXPECT_EQ(inventory(lea_token).status_code, 200);
  Exchange without_token = inventory(std::nullopt);
  EXPECT_EQ(without_token.status_code, 401);
  // A token of the right length that was never issued gets 401 and the English expiry message.
  Exchange unknown = inventory(std::string(64, 'a'), "en");
  EXPECT_EQ(unknown.status_code, 401);
  EXPECT_EQ(net::read_server_error(unknown.body)->erreur, "Session expired: please sign in again.");

  // Accounts refused or put back on the waiting list after their sign-in.
  write_file(folder / "comptes.json",
             R"({"comptes":[{"pseudo":"lea","motDePasse":"x","etat":"refuse"},{"pseudo":"zoe","motDePasse":"x","etat":"attente"}]})");
  // The account state is checked again on each inventory request against the current file. Tokens
  // issued while the accounts were open now give 403 with the new state.
  Exchange refused_answer = inventory(lea_token);
  EXPECT_EQ(refused_answer.status_code, 403);
  EXPECT_EQ(net::account_state_from_answer(refused_answer.status_code, refused_answer.body), net::AccountState::refused);
  Exchange waiting = inventory(zoe_token);
  EXPECT_EQ(net::account_state_from_answer(waiting.status_code, waiting.body), net::AccountState::waiting_list);

  // Tokens issued already expired.
  write_file(folder / "comptes.json", R"({"dureeJetonSecondes":0,"comptes":[{"pseudo":"lea","motDePasse":"p"}]})");
  // With dureeJetonSecondes at 0, sign-in still succeeds, but the token it returns is already
  // expired.
  Exchange session = sign_in("lea", "p");
  ASSERT_EQ(session.status_code, 200);
  EXPECT_EQ(inventory(json_of(session.body)["jeton"].get<std::string>()).status_code, 401);

  write_file(folder / "comptes.json", "{ pas du JSON");
  // An unreadable accounts file makes sign-in fail with 500, still with an error body.
  Exchange broken = sign_in("lea", "p");
  EXPECT_EQ(broken.status_code, 500);
  EXPECT_TRUE(net::read_server_error(broken.body));
}

TEST_F(ServicesLocaux, StatusDocumentFollowsTheFile) {
  // With no etat.json the document still answers 200, with maintenance null.
  Exchange absent = fetch("api/etat");
  EXPECT_EQ(absent.status_code, 200);
  EXPECT_TRUE(json_of(absent.body)["maintenance"].is_null());

  write_file(folder / "etat.json",
             R"({"maintenance":{"message":{"fr":"Mise à jour","en":"Update"},"enCours":true},"communaute":null})");
  // The message object is reduced to the string for the asked language.
  auto in_english = fetch("api/etat", {{"Accept-Language", "en"}});
  EXPECT_EQ(json_of(in_english.body)["maintenance"]["message"], "Update");
  EXPECT_EQ(json_of(fetch("api/etat", {{"Accept-Language", "fr"}}).body)["maintenance"]["message"], "Mise à jour");

  // Any other content goes out unchanged, even one the launcher refuses.
  write_file(folder / "etat.json", R"({"maintenance":{"secondesAvantDebut":1.5}})");
  // The body matches the file byte for byte, number format included.
  EXPECT_EQ(fetch("api/etat").body, R"({"maintenance":{"secondesAvantDebut":1.5}})");
  // Four is the count of api/etat fetches above; counts are kept per path, and the inventory route
  // was never hit.
  EXPECT_EQ(server->request_count("/api/etat"), 4u);
  EXPECT_EQ(server->request_count("/api/compte/inventaire"), 0u);
}

TEST_F(ServicesLocaux, ForcedStatusForTheNextRequestsOnly) {
  // fois 2 limits the rule to two matching requests. The path /api/comptes/ matches connexion by
  // prefix. The third sign-in gets the normal answer.
  scenario(R"({"regles":[{"chemin":"/api/comptes/","fois":2,"statut":500,"corps":"{\"erreur\":\"x\"}"}]})");
  for (int i = 0; i < 2; ++i) {
    Exchange answer = sign_in("demo", "demo-velmora");
    EXPECT_EQ(answer.status_code, 500);
    EXPECT_EQ(answer.body, R"({"erreur":"x"})");
  }
  EXPECT_EQ(sign_in("demo", "demo-velmora").status_code, 200);

  // The same answer is a failure for a request that keeps the default rule.
  scenario(R"({"regles":[{"chemin":"/api/etat","statut":503}]})");
  net::HttpClient client = net::make_service_client();
  // The request is sent without every_status_is_answer, so the forced 503 comes back as an error
  // that carries the status and this text.
  auto refused_answer = client.send(net::get_request(url("api/etat")));
  ASSERT_FALSE(refused_answer);
  EXPECT_EQ(refused_answer.error().status, 503);
  EXPECT_EQ(refused_answer.error().text, "réponse HTTP 503");
}

TEST_F(ServicesLocaux, MethodAndPrefixSelectTheRule) {
  // A HEAD request matches both rules and gets the first rule's 404. A GET skips the HEAD-only
  // rule and gets 410. api/etat matches neither rule.
  scenario(R"({"regles":[{"chemin":"/maj/jeu","methode":"head","statut":404},{"chemin":"/maj/","statut":410}]})");
  EXPECT_EQ(exchange(net::head_request(url("maj/jeu.zip"))).status_code, 404);
  EXPECT_EQ(fetch("maj/jeu.zip").status_code, 410);
  EXPECT_EQ(fetch("api/etat").status_code, 200);
  // An empty rule list restores normal serving.
  scenario(R"({"regles":[]})");
  EXPECT_EQ(fetch("maj/jeu.zip").status_code, 200);
}

TEST_F(ServicesLocaux, CutOnceThenLetTheRetrySucceed) {
  // The connection is cut after 100000 bytes: the 200 status arrives, then the read of the body
  // fails.
  scenario(R"({"regles":[{"chemin":"/maj/jeu.zip","fois":1,"couperApresOctets":100000}]})");
  Exchange cut = fetch("maj/jeu.zip");
  EXPECT_EQ(cut.status_code, 200);
  ASSERT_TRUE(cut.read_failure);

  // The resumed request gets the rest.
  net::HttpClient client(net::service_profile());
  auto request = net::get_request(url("maj/jeu.zip"));
  // The single-use rule is spent, so the resumed request gets the remaining 207200 bytes with a
  // 206.
  request.headers.emplace_back("Range", "bytes=100000-");
  auto response = client.send(request);
  ASSERT_TRUE(response) << response.error().text;
  EXPECT_EQ(response->status(), 206);
  auto remaining = response->read_bytes(1 << 20);
  ASSERT_TRUE(remaining);
  EXPECT_EQ(std::string(remaining->begin(), remaining->end()), file.substr(100000));
  // Two requests: the cut one and the resumed one.
  EXPECT_EQ(server->request_count("/maj/jeu.zip"), 2u);
}

TEST_F(ServicesLocaux, CutDeliversExactlyTheFirstBytes) {
  // Without fois the cut applies to every request under /maj/.
  scenario(R"({"regles":[{"chemin":"/maj/","couperApresOctets":70000}]})");
  net::HttpClient client(net::service_profile());
  auto response = client.send(net::get_request(url("maj/jeu.zip")));
  ASSERT_TRUE(response);
  std::string received;
  std::vector<char> chunk(64 * 1024);
  std::optional<std::string> read_error;
  // Reads chunk by chunk until a read returns 0 or an error, keeping what arrived before the
  // error.
  while (true) {
    auto n = response->read(chunk);
    if (!n) {
      read_error = n.error();
      break;
    }
    if (*n == 0) break;
    received.append(chunk.data(), *n);
  }
  ASSERT_TRUE(read_error) << "un corps coupé doit être une erreur de transfert";
  // Exactly the first 70000 bytes arrive before the error, none missing and none extra.
  EXPECT_EQ(received, file.substr(0, 70000));
}

TEST_F(ServicesLocaux, StallAfterSomeBytesIsGivenUpByTheReadLimit) {
  // Sending stops after 5000 bytes, so with a 300 ms read_timeout the read gives up with a
  // transfer failure.
  scenario(R"({"regles":[{"chemin":"/maj/","bloquerApresOctets":5000}]})");
  net::ClientProfile short_profile = net::service_profile();
  short_profile.read_timeout = 300ms;
  net::HttpClient client(short_profile);
  auto response = client.send(net::get_request(url("maj/jeu.zip")));
  ASSERT_TRUE(response) << response.error().text;
  auto body = response->read_bytes(1 << 20);
  ASSERT_FALSE(body);
  EXPECT_EQ(body.error().kind, net::Answer::ReadFailure::transfer);
  EXPECT_NE(body.error().text.find("aucune donnée"), std::string::npos) << body.error().text;

  // A stall that ends lets the whole body through.
  scenario(R"({"regles":[{"chemin":"/maj/","bloquerApresOctets":5000,"bloquerMs":50}]})");
  EXPECT_EQ(fetch("maj/jeu.zip").body, file);
}

// A body held at a byte until the test lets it go: released in-process or
// by the administration route that the scripts use.
TEST_F(ServicesLocaux, HeldBodyWaitsAtItsByteUntilReleased) {
  // Runs twice with a new single-use rule: once releasing in-process, once through the route.
  for (const bool by_route : {false, true}) {
    SCOPED_TRACE(by_route ? "POST /admin/liberer" : "release_held");
    scenario(R"({"regles":[{"chemin":"/maj/jeu.zip","fois":1,"retenirApresOctets":70000}]})");
    net::HttpClient client(net::service_profile());
    auto response = client.send(net::get_request(url("maj/jeu.zip")));
    ASSERT_TRUE(response) << response.error().text;
    std::string received;
    std::vector<char> chunk(64 * 1024);
    // Reads up to the 70000 bytes before the hold. A read of 0 here would mean the body ended at
    // the hold instead of waiting.
    while (received.size() < 70000) {
      auto n = response->read(chunk);
      ASSERT_TRUE(n) << n.error();
      ASSERT_GT(*n, 0u) << "corps fini à " << received.size() << " octets";
      received.append(chunk.data(), *n);
    }
    EXPECT_EQ(received.size(), 70000u);
    // The answer thread reaches the hold once the bytes before it are sent.
    for (int i = 0; i < 1000 && server->held_count() == 0; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(server->held_count(), 1u);
    // admin/retenues reports the held count as text ending in a newline.
    EXPECT_EQ(fetch("admin/retenues").body, "1\n");
    if (by_route) {
      Exchange released = exchange(net::post_json_request(url("admin/liberer"), "{}"));
      EXPECT_EQ(released.status_code, 204);
    } else {
      server->release_held();
    }
    // After the release the rest arrives and completes the 307200 bytes.
    auto rest = response->read_bytes(1 << 20);
    ASSERT_TRUE(rest) << rest.error().text;
    received.append(rest->begin(), rest->end());
    EXPECT_EQ(received, file);
    EXPECT_EQ(server->held_count(), 0u);
    EXPECT_EQ(fetch("admin/retenues").body, "0\n");
  }
  // The rule was for one answer: the next is whole at once.
  EXPECT_EQ(fetch("maj/jeu.zip").body, file);
  // A body still held does not keep the server from stopping.
  scenario(R"({"regles":[{"chemin":"/maj/jeu.zip","retenirApresOctets":100}]})");
  net::HttpClient client(net::service_profile());
  auto held = client.send(net::get_request(url("maj/jeu.zip")));
  ASSERT_TRUE(held);
  // Same wait as above, this time for a hold that is never released.
  for (int i = 0; i < 1000 && server->held_count() == 0; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(server->held_count(), 1u);
  // Destroying the server must return even while this body is still held.
  server.reset();
}

TEST_F(ServicesLocaux, DelayBeforeHeadersMeetsTheHeadersLimit) {
  // Headers are delayed 5000 ms, past the 200 ms headers_timeout, so send fails with no status.
  scenario(R"({"regles":[{"chemin":"/api/etat","delaiMs":5000}]})");
  net::ClientProfile short_profile = net::service_profile();
  short_profile.headers_timeout = 200ms;
  net::HttpClient client(short_profile);
  auto response = client.send(net::get_request(url("api/etat")));
  ASSERT_FALSE(response);
  EXPECT_FALSE(response.error().status);

  // A 20 ms delay stays under the default limit and the request succeeds.
  scenario(R"({"regles":[{"chemin":"/api/etat","delaiMs":20}]})");
  EXPECT_EQ(fetch("api/etat").status_code, 200);
}

TEST_F(ServicesLocaux, RangeMisbehaviours) {
  const std::vector<std::pair<std::string, std::string>> range_header = {{"Range", "bytes=1000-"}};
  // Three single-use rules are used in turn by three requests. ignorerRange sends a 200 with the
  // whole file. contentRangeFaux sends the right bytes under a Content-Range starting at 1001
  // instead of 1000. forcer416 refuses the range. The fourth request is served normally.
  scenario(R"({"regles":[{"chemin":"/maj/","fois":1,"ignorerRange":true},
                         {"chemin":"/maj/","fois":1,"contentRangeFaux":true},
                         {"chemin":"/maj/","fois":1,"forcer416":true}]})");
  Exchange ignore = fetch("maj/jeu.zip", range_header);
  EXPECT_EQ(ignore.status_code, 200);
  EXPECT_FALSE(ignore.response->header("content-range"));
  EXPECT_EQ(ignore.body, file);

  Exchange wrong_range = fetch("maj/jeu.zip", range_header);
  EXPECT_EQ(wrong_range.status_code, 206);
  EXPECT_EQ(wrong_range.response->header("content-range"), "bytes 1001-307199/307200");
  EXPECT_EQ(wrong_range.body, file.substr(1000));

  Exchange refusal = fetch("maj/jeu.zip", range_header);
  EXPECT_EQ(refusal.status_code, 416);
  EXPECT_EQ(refusal.response->header("content-range"), "bytes */307200");

  EXPECT_EQ(fetch("maj/jeu.zip", range_header).status_code, 206);
}

TEST_F(ServicesLocaux, SlowRateStillDeliversTheWholeBody) {
  write_file(folder / "maj/petit.bin", file.substr(0, 3000));
  // At 20000 bytes per second the 3000 bytes take about 150 ms, and the body still arrives whole.
  scenario(R"({"regles":[{"chemin":"/maj/petit.bin","octetsParSeconde":20000}]})");
  Exchange slow = fetch("maj/petit.bin");
  EXPECT_EQ(slow.status_code, 200);
  EXPECT_EQ(slow.body, file.substr(0, 3000));
}

TEST_F(ServicesLocaux, AdminRouteReplacesTheScenario) {
  net::HttpClient client(net::service_profile());
  // An unknown key in a rule makes the route refuse the whole scenario with 400.
  auto bad_request = net::post_json_request(url("admin/scenario"), R"({"regles":[{"chemin":"/","inconnue":1}]})");
  bad_request.every_status_is_answer = true;
  auto refused_answer = client.send(bad_request);
  ASSERT_TRUE(refused_answer);
  EXPECT_EQ(refused_answer->status(), 400);

  auto good_request = net::post_json_request(url("admin/scenario"), R"({"regles":[{"chemin":"/api/etat","statut":502}]})");
  // This request is sent without every_status_is_answer, so any refusal would fail the send, and
  // the assertion would then report its text.
  auto accepted = client.send(good_request);
  ASSERT_TRUE(accepted) << accepted.error().text;
  EXPECT_EQ(accepted->status(), 204);
  // The accepted scenario takes effect on the very next request.
  EXPECT_EQ(fetch("api/etat").status_code, 502);
}

TEST(ServicesLocauxDemarrage, RefusesWhatItCannotServe) {
  TempFolder folder;
  // A folder that does not exist is refused.
  EXPECT_FALSE(Server::start({.folder = folder / "absent"}));
  write_file(folder / "scenario.json", R"({"regles":[{"statut":500}]})");
  // A rule with no chemin makes start fail, and the error names chemin.
  auto without_path = Server::start({.folder = folder.path(), .scenario = folder / "scenario.json"});
  ASSERT_FALSE(without_path);
  EXPECT_NE(without_path.error().find("chemin"), std::string::npos) << without_path.error();

  write_file(folder / "scenario.json", R"({"regles":[{"chemin":"/api/etat","statut":418}]})");
  auto with_file_scenario = Server::start({.folder = folder.path(), .scenario = folder / "scenario.json"});
  ASSERT_TRUE(with_file_scenario) << with_file_scenario.error();
  net::HttpClient client(net::service_profile());
  // The scenario read from the file applies from the first request.
  auto response = client.send(net::get_request((*with_file_scenario)->base() + "/api/etat"));
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().status, 418);

  // The port in use cannot be taken a second time.
  EXPECT_FALSE(Server::start({.folder = folder.path(), .port = (*with_file_scenario)->port()}));
}
