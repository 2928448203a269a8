// What a launcher asks again and how: validators sent back, 304 reusing what
// is held, a 304 with nothing held refused, Retry-After read from a 503 or a
// 429; over loopback against the local services and against nginx.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <thread>

#include "actus/actus.hpp"
#include "commun/dossier_temporaire.hpp"
#include "commun/journal_capture.hpp"
#include "commun/nginx_local.hpp"
#include "journal/journal.hpp"
#include "maintenance/maintenance.hpp"
#include "maj/recherche_maj.hpp"
#include "net/conditionnel.hpp"
#include "net/net.hpp"
#include "services_locaux.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vmr_tests::read_file;
using vmr_tests::TempFolder;
using vmr_tests::write_file;

namespace {

// The two documents differ in length and in member count (10 and 12345), so a reused copy and a
// new one can be told apart.
const char* const status_v1 = R"({"maintenance":null,"communaute":{"lien":"https://discord.gg/velmora","membres":10}})";
const char* const status_v2 =
    R"({"maintenance":{"enCours":true},"communaute":{"lien":"https://discord.gg/velmora","membres":12345}})";

// Gives nullopt both for a failure and for a status without community, so a comparison with a
// count fails in either case.
std::optional<std::uint64_t> members(const maintenance::StatusEvent& event) {
  auto* status = std::get_if<maintenance::ServerStatus>(&event);
  if (status == nullptr || !status->community) return std::nullopt;
  return status->community->members;
}

// The placeholder is used only in assertion messages, when the event is not a failure.
std::string failure_text(const maintenance::StatusEvent& event) {
  auto* failure = std::get_if<maintenance::StatusFailure>(&event);
  return failure == nullptr ? std::string("(pas un échec)") : failure->text;
}

// The conditional cache lives for the whole test and is shared by every poll in it; it is what
// carries the validators from one request to the next.
class LocalServices : public ::testing::Test {
 protected:
  void SetUp() override {
    vmr_tests::test_log_path();
    fs::create_directories(folder / "maj");
    auto started = services_locaux::Server::start({folder.path(), 0, std::nullopt});
    ASSERT_TRUE(started) << started.error();
    server = std::move(*started);
  }
  void scenario(const std::string& rules) {
    server->set_scenario(nlohmann::ordered_json::parse("{\"regles\":" + rules + "}"));
  }

  TempFolder folder;
  std::unique_ptr<services_locaux::Server> server;
  net::HttpClient client = net::make_service_client();
  net::ConditionalCache cache;
};

}  // namespace

TEST_F(LocalServices, StatusAskedAgainReusesTheHeldDocumentOnA304AndTakesAChangedOne) {
  write_file(folder / "etat.json", status_v1);
  // Nothing is held yet, so this request is answered 200, and the document is kept under its full
  // URL.
  auto first = maintenance::poll_status(client, server->base(), cache);
  EXPECT_EQ(members(first.event), 10u) << failure_text(first.event);
  ASSERT_TRUE(cache.find(server->base() + "/api/etat"));
  EXPECT_EQ(server->not_modified_count("/api/etat"), 0u);

  // The second poll sends the kept validators, and the unchanged file gives a 304; the held copy
  // still yields 10 members.
  auto second = maintenance::poll_status(client, server->base(), cache);
  EXPECT_EQ(members(second.event), 10u) << failure_text(second.event);
  EXPECT_EQ(server->not_modified_count("/api/etat"), 1u);

  // Rewriting the file changes its validators, so the third poll gets a 200 with the new document
  // and the 304 count stays at 1.
  write_file(folder / "etat.json", status_v2);
  auto third = maintenance::poll_status(client, server->base(), cache);
  EXPECT_EQ(members(third.event), 12345u) << failure_text(third.event);
  auto* status = std::get_if<maintenance::ServerStatus>(&third.event);
  ASSERT_TRUE(status && status->maintenance);
  EXPECT_TRUE(status->maintenance->in_progress);
  EXPECT_EQ(server->not_modified_count("/api/etat"), 1u);

  // The changed document is now the one held.
  auto fourth = maintenance::poll_status(client, server->base(), cache);
  EXPECT_EQ(members(fourth.event), 12345u);
  EXPECT_EQ(server->not_modified_count("/api/etat"), 2u);
  // Four requests in all: two answered 304 and two with a body.
  EXPECT_EQ(server->request_count("/api/etat"), 4u);
}

TEST_F(LocalServices, A304WithNothingHeldIsAFailureNeverAnEmptyDocument) {
  write_file(folder / "etat.json", status_v1);
  // The rule forces a 304 while the cache is empty, so there is no copy to fall back on.
  scenario(R"([{"chemin":"/api/etat","statut":304}])");
  auto poll = maintenance::poll_status(client, server->base(), cache);
  EXPECT_EQ(failure_text(poll.event), "requête : réponse HTTP 304 sans document gardé");
  // A failed 304 carries no server wait.
  EXPECT_FALSE(poll.server_wait);

  // The same through the fetch itself, for a text and for bytes.
  for (bool text : {true, false}) {
    // Both values of the text flag are tried, and the fetch must refuse in each, with the 304
    // status kept in the error.
    auto fetched = net::fetch_with_validators(client, net::get_request(server->base() + "/api/etat"), 1024, text, cache);
    ASSERT_FALSE(fetched);
    EXPECT_EQ(fetched.error().kind, net::FetchFailure::Kind::not_modified_without_copy);
    EXPECT_EQ(fetched.error().status, 304);
  }

  // version.json: the check fails instead of reading an empty manifest.
  scenario(R"([{"chemin":"/maj/version.json","statut":304}])");
  auto [sender, receiver] = commun::make_channel<maj::UpdateEvent>();
  // Passes a default RepaintHandle; events are taken after the call returns, and the last one is
  // expected to be CheckFinished.
  maj::check_for_updates(server->base() + "/maj", sender, commun::RepaintHandle(), cache);
  auto events = receiver.take_all();
  ASSERT_FALSE(events.empty());
  auto& finished = std::get<maj::CheckFinished>(events.back());
  ASSERT_FALSE(finished.result);
  EXPECT_NE(finished.result.error().detail.find("réponse HTTP 304 sans document gardé"), std::string::npos)
      << finished.result.error().detail;
}

TEST_F(LocalServices, UpdateCheckSendsTheValidatorsOfVersionJsonAndKeepsThePlanOnA304) {
  // 64 characters, the length of a hex SHA-256 digest.
  const std::string digest(64, 'a');
  auto manifest = [&](const char* version) {
    write_file(folder / "maj/version.json", std::string(R"({"version":")") + version +
                                                R"(","url":"client.zip","sha256":")" + digest +
                                                R"(","tailleZip":1000})");
  };
  // Runs one check and returns the manifest version, or the failure detail with a prefix, so a
  // mismatch shows why it failed.
  auto check = [&] {
    auto [sender, receiver] = commun::make_channel<maj::UpdateEvent>();
    maj::check_for_updates(server->base() + "/maj", sender, commun::RepaintHandle(), cache);
    auto events = receiver.take_all();
    auto& finished = std::get<maj::CheckFinished>(events.back());
    return finished.result ? finished.result->manifest.version : "échec : " + finished.result.error().detail;
  };
  manifest("1.0.0");
  EXPECT_EQ(check(), "1.0.0");
  // The unchanged manifest is answered 304, and the version still comes from the held copy.
  EXPECT_EQ(check(), "1.0.0");
  EXPECT_EQ(server->not_modified_count("/maj/version.json"), 1u);
  manifest("1.0.1");
  // The changed file gives a 200 with the new version: three requests in all, only one of them a
  // 304.
  EXPECT_EQ(check(), "1.0.1");
  EXPECT_EQ(server->not_modified_count("/maj/version.json"), 1u);
  EXPECT_EQ(server->request_count("/maj/version.json"), 3u);
}

TEST_F(LocalServices, RetryAfterOfA503OrA429IsReadAndOtherwiseIgnored) {
  write_file(folder / "etat.json", status_v1);
  struct Case {
    int status;
    const char* retry_after;  // nullptr: no header
    std::optional<std::chrono::seconds> wait;
  };
  // 900000 is capped at 86400 s. A non-numeric value, a missing header and 0 give no wait, and a
  // 500 ignores even a valid Retry-After.
  const Case cases[] = {
      {503, "120", 120s},   {429, "7", 7s},          {503, "900000", 86400s}, {503, "bientôt", std::nullopt},
      {503, nullptr, std::nullopt}, {500, "120", std::nullopt}, {503, "0", std::nullopt},
  };
  for (const Case& c : cases) {
    // The rule applies to a single request ("fois":1), so after the loop the poll reaches the real
    // document again.
    std::string rule = R"([{"chemin":"/api/etat","fois":1,"statut":)" + std::to_string(c.status);
    if (c.retry_after != nullptr) rule += std::string(R"(,"entetes":{"Retry-After":")") + c.retry_after + "\"}";
    scenario(rule + "}]");
    auto poll = maintenance::poll_status(client, server->base(), cache);
    EXPECT_EQ(poll.server_wait, c.wait) << c.status << " " << (c.retry_after ? c.retry_after : "-");
    const std::string text = failure_text(poll.event);
    // Every failure text starts with the status, and when there is a wait its seconds appear as "N
    // s".
    EXPECT_TRUE(text.starts_with("requête : réponse HTTP " + std::to_string(c.status))) << text;
    if (c.wait) {
      EXPECT_NE(text.find(std::to_string(c.wait->count()) + " s"), std::string::npos) << text;
    }
  }
  // Once the service answers again, the held document is still the one used.
  EXPECT_EQ(members(maintenance::poll_status(client, server->base(), cache).event), 10u);
}

TEST_F(LocalServices, NewsAskedAgainGetsA304ForCategoriesAndPostsAndShowsTheSameArticles) {
  write_file(folder / "site/site.json", R"({
    "categories": [{"id": 2, "slug": "actualites", "name": "Actualités"}],
    "articles": [{"id": 7, "date": "2030-05-05T18:00:00", "slug": "un", "titre": "Un", "categories": [2]},
                 {"id": 8, "date": "2030-05-04T18:00:00", "slug": "deux", "titre": "Deux", "categories": [2]}]
  })");
  const actus::NewsSite site{server->base(), true};
  auto run = [&] {
    // A fresh data folder for each run, so the 304s on the second run cannot come from files kept
    // on disk.
    TempFolder data;
    auto [sender, receiver] = commun::make_channel<actus::NewsEvent>();
    actus::run_news_task(data.path(), commun::Langue::fr, site, sender, commun::RepaintHandle());
    std::vector<std::uint64_t> ids;
    // Only the last ArticleList of the run counts; any earlier list from the same run is replaced.
    for (auto& event : receiver.take_all()) {
      if (auto* list = std::get_if<actus::ArticleList>(&event)) {
        ids.clear();
        for (const auto& a : list->articles) ids.push_back(a.id);
      }
    }
    return ids;
  };
  EXPECT_EQ(run(), (std::vector<std::uint64_t>{7, 8}));
  EXPECT_EQ(server->not_modified_count("/"), 0u);
  EXPECT_EQ(run(), (std::vector<std::uint64_t>{7, 8}));
  // Two 304s on the second run, one for the categories and one for the posts, both counted under
  // "/".
  EXPECT_EQ(server->not_modified_count("/"), 2u);
}

// The next start asks with the validators kept beside the news cache: a new
// process (a fresh cache here) gets 304s; a damaged kept file restores
// nothing, and the news still come.
TEST_F(LocalServices, NewsAtTheNextStartAskWithTheKeptValidators) {
  write_file(folder / "site/site.json", R"({
    "categories": [{"id": 2, "slug": "actualites", "name": "Actualités"}],
    "articles": [{"id": 7, "date": "2030-05-05T18:00:00", "slug": "un", "titre": "Un", "categories": [2]}]
  })");
  const actus::NewsSite site{server->base(), true};
  // One data folder for every start, so the kept validators file survives from one start to the
  // next, while each start gets a new in-memory cache.
  TempFolder data;
  auto start = [&] {
    net::ConditionalCache fresh_process;
    auto [sender, receiver] = commun::make_channel<actus::NewsEvent>();
    actus::run_news_task(data.path(), commun::Langue::fr, site, sender, commun::RepaintHandle(), &fresh_process);
    std::vector<std::uint64_t> ids;
    for (auto& event : receiver.take_all()) {
      // Only lists marked fresh are counted; any other list sent during the start is left out.
      if (auto* list = std::get_if<actus::ArticleList>(&event); list && list->fresh) {
        for (const auto& a : list->articles) ids.push_back(a.id);
      }
    }
    return ids;
  };
  const fs::path kept = data.path() / "actus" / "reponses.json";
  EXPECT_EQ(start(), std::vector<std::uint64_t>{7});
  EXPECT_EQ(server->not_modified_count("/"), 0u);
  ASSERT_TRUE(fs::exists(kept));
  const std::string good = read_file(kept);
  // Returns 0 when stat fails; an unchanged inode shows that the kept file was not replaced.
  auto inode = [&] {
    struct stat about {};
    return ::stat(kept.c_str(), &about) == 0 ? about.st_ino : ino_t{0};
  };
  const ino_t first_written = inode();
  // The second start has an empty cache but still sends the validators read from the kept file, so
  // both requests get 304.
  EXPECT_EQ(start(), std::vector<std::uint64_t>{7});
  EXPECT_EQ(server->not_modified_count("/"), 2u);
  // Nothing changed: the file is not written again.
  EXPECT_EQ(inode(), first_written);

  struct Case {
    const char* name;
    std::string text;
  };
  std::string bad_validator = good;
  // Inserts an escaped control character just after the opening quote of the first etag value; 9
  // is the length of the searched prefix, which relies on the kept file using exactly that
  // spacing.
  bad_validator.replace(bad_validator.find("\"etag\": \"") + 9, 0, "\\u0001");
  const Case cases[] = {
      {"not JSON", good.substr(0, good.size() / 2)},
      {"a control character in a validator", bad_validator},
      {"a list that is not one", R"({"reponses": {}})"},
  };
  // Each damaged file must be ignored as a whole: no validators are sent, so the 304 count stays
  // at 2, and the article still arrives.
  for (const Case& c : cases) {
    write_file(kept, c.text);
    EXPECT_EQ(start(), std::vector<std::uint64_t>{7}) << c.name;
    EXPECT_EQ(server->not_modified_count("/"), 2u) << c.name;
  }
}

// ---- Against nginx --------------------------------------------------------------

namespace {

// Lines of the access log with that status, once `logged` requests in all
// are logged.
int count(const vmr_tests::LocalNginx& nginx, const std::string& status, int logged) {
  int n = 0;
  std::istringstream lines(nginx.access_log_after(logged));
  // Counts a line when the status follows the closing quote of the request line, the place where
  // the access log puts it.
  for (std::string line; std::getline(lines, line);) n += line.find("\" " + status + " ") != std::string::npos;
  return n;
}

}  // namespace

TEST(StaticServer, NginxAnswersTheLaunchersValidatorsWithA304AndAChangedFileWithTheNewDocument) {
  vmr_tests::test_log_path();
  TempFolder work;
  fs::create_directories(work / "srv/maj");
  write_file(work / "srv/etat.json", status_v1);
  const std::string digest(64, 'b');
  write_file(work / "srv/maj/version.json",
             R"({"version":"2.0.0","url":"client.zip","sha256":")" + digest + R"(","tailleZip":5})");
  // The hosting guide's configuration: the status document as a static
  // file, version.json never cached without asking.
  const std::string root = (work / "srv").string();
  // The extra location lines serve the status document from a file by alias, so its ETag and
  // Last-Modified come from nginx itself.
  vmr_tests::LocalNginx nginx({work.path(), work / "srv",
                               "    location = /maj/version.json { add_header Cache-Control \"no-cache\"; }\n"
                               "    location = /api/etat { default_type application/json; alias " +
                                   root + "/etat.json; add_header Cache-Control \"no-cache\"; }\n",
                               ""});
  // Checked after construction, so a machine without nginx skips the test instead of failing it.
  if (!vmr_tests::LocalNginx::installed()) {
    GTEST_SKIP() << "nginx absent (apt-get install nginx) : le test contre un serveur statique n'est pas lancé";
  }
  ASSERT_TRUE(nginx.running()) << nginx.error_log();

  net::HttpClient client = net::make_service_client();
  net::ConditionalCache cache;
  EXPECT_EQ(members(maintenance::poll_status(client, nginx.base(), cache).event), 10u);
  EXPECT_EQ(members(maintenance::poll_status(client, nginx.base(), cache).event), 10u);
  // After two requests there is one 304: the second poll.
  EXPECT_EQ(count(nginx, "304", 2), 1) << nginx.access_log();

  auto check = [&] {
    auto [sender, receiver] = commun::make_channel<maj::UpdateEvent>();
    maj::check_for_updates(nginx.base() + "/maj", sender, commun::RepaintHandle(), cache);
    auto events = receiver.take_all();
    auto& finished = std::get<maj::CheckFinished>(events.back());
    return finished.result ? finished.result->manifest.version : "échec : " + finished.result.error().detail;
  };
  EXPECT_EQ(check(), "2.0.0");
  EXPECT_EQ(check(), "2.0.0");
  // After four requests, the second version check is the second 304.
  EXPECT_EQ(count(nginx, "304", 4), 2) << nginx.access_log();
  auto held = cache.find(nginx.base() + "/maj/version.json");
  ASSERT_TRUE(held);
  // nginx sends both ETag and Last-Modified, and the cache keeps both.
  EXPECT_FALSE(held->etag.empty());
  EXPECT_FALSE(held->last_modified.empty());

  // A new file (another size, so another ETag even within the same second).
  write_file(work / "srv/etat.json", status_v2);
  EXPECT_EQ(members(maintenance::poll_status(client, nginx.base(), cache).event), 12345u);
  write_file(work / "srv/maj/version.json",
             R"({"version":"2.0.10","url":"client.zip","sha256":")" + digest + R"(","tailleZip":5})");
  EXPECT_EQ(check(), "2.0.10");
  // Six requests: the 304s stay at 2, and the other four are all 200s.
  EXPECT_EQ(count(nginx, "304", 6), 2) << nginx.access_log();
  EXPECT_EQ(count(nginx, "200", 6), 4) << nginx.access_log();
}
