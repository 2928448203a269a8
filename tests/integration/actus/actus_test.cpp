// The news task against the local WordPress stand-in, over loopback, with a
// real data folder: fresh list, cache reuse, failures, pictures, language.
#include <gtest/gtest.h>
#include <httplib.h>

#include <thread>

#include "actus/actus.hpp"
#include "commun/dossier_temporaire.hpp"
#include "commun/journal_capture.hpp"
#include "journal/journal.hpp"
#include "net/net.hpp"
#include "services_locaux.hpp"
#include "unit/actus/fabrique_images.hpp"

using namespace actus;
using commun::Langue;
using vmr_tests::Bytes;
using vmr_tests::TempFolder;
namespace fs = std::filesystem;

namespace {

// The site: three followed categories and six posts, newest first by date.
const char* const site_json = R"({
  "categories": [
    {"id": 3, "slug": "notes-de-mise-a-jour", "name": "Notes de mise &agrave; jour"},
    {"id": 2, "slug": "actualites", "name": "Actualit&eacute;s"},
    {"id": 4, "slug": "patch-notes", "name": "Patch notes"},
    {"id": 5, "slug": "evenements", "name": "&Eacute;v&eacute;nements"}
  ],
  "articles": [
    {"id": 210, "date": "2030-05-05T18:00:00", "slug": "notes-1-3", "titre": "Notes de mise &agrave; jour 1.3",
     "extrait": "L&rsquo;Atelier ouvre", "categories": [3, 2],
     "image": {"fichier": "notes.png", "tailles": {"large": "notes.png", "medium_large": "notes-768.png"}}},
    {"id": 211, "date": "2030-05-05T18:00:00", "slug": "patch-1-3", "titre": "Patch notes 1.3",
     "extrait": "The Workshop opens", "categories": [4],
     "image": {"fichier": "patch.webp", "tailles": {"large": "patch.webp"}}},
    {"id": 208, "date": "2030-05-03T09:30:00", "slug": "printemps", "titre": "Printemps&nbsp;!",
     "extrait": "Les jardins s&rsquo;illuminent", "categories": [2, 5],
     "image": {"fichier": "printemps.jpg"}},
    {"id": 205, "date": "2030-05-02T07:00:00", "slug": "serveurs", "titre": "Maintenance &laquo;&nbsp;Aube&nbsp;&raquo;",
     "extrait": "Mise &agrave; niveau", "categories": [2],
     "image": {"fichier": "serveurs-orig.bmp", "tailles": {"medium_large": "serveurs.bmp"}}},
    {"id": 202, "date": "2030-05-01T12:00:00", "slug": "bienvenue", "titre": "Bienvenue", "categories": [2]},
    {"id": 201, "date": "2030-04-30T16:00:00", "slug": "patch-1-2", "titre": "Patch notes 1.2 &amp; fixes",
     "categories": [4]}
  ]
})";

// Each test gets its own services folder (site.json plus pictures), its own data folder and its
// own local server. That makes request counts, the cache and the log offsets start from nothing.
class NewsTask : public ::testing::Test {
 protected:
  void SetUp() override {
    vmr_tests::test_log_path();
    vmr_tests::write_file(services / "site/site.json", site_json);
    using vmr_tests::Kind;
    // Only the pictures the tests expect to be fetched are written; notes-768.png and
    // serveurs-orig.bmp are named in site.json but never served.
    put_picture("notes.png", vmr_tests::encode_stb(Kind::png, 64, 36, {200, 150, 60, 255}));
    put_picture("patch.webp", vmr_tests::encode_webp(80, 45, {10, 20, 30, 255}));
    // Larger than the others: the runs report it as 1280x720, half of 2560x1440, while the small
    // pictures keep their size.
    put_picture("printemps.jpg", vmr_tests::encode_stb(Kind::jpeg, 2560, 1440, {90, 160, 90, 255}));
    put_picture("serveurs.bmp", vmr_tests::encode_stb(Kind::bmp, 32, 18, {40, 40, 200, 255}));
    // Serves the services folder; tests read the address back through base() instead of fixing a
    // port.
    auto started = services_locaux::Server::start({services.path(), 0, std::nullopt});
    ASSERT_TRUE(started) << started.error();
    server = std::move(*started);
    site = NewsSite{server->base(), true};
  }

  void put_picture(const std::string& name, const Bytes& bytes) {
    vmr_tests::write_file(services / ("site/images/" + name), std::string(bytes.begin(), bytes.end()));
  }
  // Each call hands the server a new rule set; parse throws on malformed JSON.
  void scenario(const char* json) { server->set_scenario(nlohmann::ordered_json::parse(json)); }

  // One whole run; each report is described in a line.
  std::vector<std::string> run(Langue language) {
    // A fresh channel per run, so events left from an earlier run are never mixed in.
    auto [sender, receiver] = commun::make_channel<NewsEvent>();
    std::size_t repaints = 0;
    // Log size before the run, so log() returns only what this run wrote.
    log_offset = vmr_tests::read_file(vmr_tests::test_log_path()).size();
    run_news_task(data.path(), language, site, sender, commun::RepaintHandle([&](auto) { ++repaints; }));
    std::vector<std::string> lines;
    // Events are read after the task returns, in the order they were sent.
    for (auto& event : receiver.take_all()) {
      if (auto* list = std::get_if<ArticleList>(&event)) {
        std::string line = list->fresh ? "fraîche" : "cache";
        for (const Article& a : list->articles) line += " " + std::to_string(a.id);
        lines.push_back(line);
        // Overwritten by each list, so after a run with a cache list and then a fresh list it
        // holds the fresh one.
        last_list = list->articles;
      } else if (auto* picture = std::get_if<NewsPicture>(&event)) {
        lines.push_back("image " + std::to_string(picture->id) + " " + std::to_string(picture->picture.width) + "x" +
                        std::to_string(picture->picture.height));
      } else {
        // Any other event is counted as one failure line.
        lines.push_back("échec");
      }
    }
    // One repaint per event: a fresh list and three pictures give four lines and four repaints.
    EXPECT_EQ(repaints, lines.size());
    return lines;
  }

  std::string log() const { return vmr_tests::read_file(vmr_tests::test_log_path()).substr(log_offset); }
  std::string cache_text() const { return vmr_tests::read_file(data / "actus/actus.json"); }
  // Lists every entry of the actus folder, so actus.json and reponses.json appear beside the
  // <id>.img files; sorted so the comparisons do not depend on directory order.
  std::vector<std::string> picture_files() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(data / "actus")) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  std::size_t picture_requests() const {
    std::size_t n = 0;
    // Only these five addresses are summed; printemps2.png and serveurs.gif are counted apart
    // where they are used.
    for (const char* name : {"notes.png", "notes-768.png", "patch.webp", "printemps.jpg", "serveurs.bmp"}) {
      n += server->request_count(std::string("/site/images/") + name);
    }
    return n;
  }

  TempFolder services;
  TempFolder data;
  std::unique_ptr<services_locaux::Server> server;
  NewsSite site;
  std::size_t log_offset = 0;
  std::vector<Article> last_list;
};

using Lines = std::vector<std::string>;

}  // namespace

TEST_F(NewsTask, FreshListThenCacheReuse) {
  // In French, 211 and 201, whose only category is patch-notes (4), are left out; 202 has no
  // picture, so three image lines follow the list.
  EXPECT_EQ(run(Langue::fr), (Lines{"fraîche 210 208 205 202", "image 210 64x36", "image 208 1280x720",
                                    "image 205 32x18"}));
  ASSERT_EQ(last_list.size(), 4u);
  const Article& notes = last_list[0];
  // HTML entities are decoded: &agrave; becomes à, &rsquo; becomes ’; the category is the first
  // listed, id 3.
  EXPECT_EQ(notes.titre, "Notes de mise à jour 1.3");
  EXPECT_EQ(notes.extrait, "L’Atelier ouvre");
  EXPECT_EQ(notes.categorie, "Notes de mise à jour");
  EXPECT_TRUE(notes.estNote);
  // Only the day part of "2030-05-05T18:00:00" is kept.
  EXPECT_EQ(notes.date, "2030-05-05");
  EXPECT_EQ(notes.lien, server->base() + "/2030/05/05/notes-1-3/");
  // Of the two sizes, large (notes.png) is taken over medium_large.
  EXPECT_EQ(notes.image, server->base() + "/site/images/notes.png");
  EXPECT_EQ(last_list[1].categorie, "Actualités");
  EXPECT_FALSE(last_list[1].estNote);
  // 208 has no sizes, so its fichier is used.
  EXPECT_EQ(last_list[1].image, server->base() + "/site/images/printemps.jpg");
  EXPECT_EQ(last_list[2].image, server->base() + "/site/images/serveurs.bmp");  // medium_large
  EXPECT_EQ(last_list[3].image, std::nullopt);
  EXPECT_EQ(picture_files(), (Lines{"205.img", "208.img", "210.img", "actus.json", "reponses.json"}));
  // The stored file is the downloaded bytes, not the 1280x720 picture that was shown.
  EXPECT_EQ(vmr_tests::read_file(data / "actus/208.img"), vmr_tests::read_file(services / "site/images/printemps.jpg"));
  EXPECT_EQ(picture_requests(), 3u);
  const std::string written = cache_text();

  // Next start: the cache at once with its pictures, then the site; no picture downloaded again.
  EXPECT_EQ(run(Langue::fr), (Lines{"cache 210 208 205 202", "image 210 64x36", "image 208 1280x720",
                                    "image 205 32x18", "fraîche 210 208 205 202", "image 210 64x36",
                                    "image 208 1280x720", "image 205 32x18"}));
  EXPECT_EQ(picture_requests(), 3u);
  EXPECT_EQ(cache_text(), written);
  // The REST calls are made as "/?rest_route=…", so they count under "/": two per run.
  EXPECT_EQ(server->request_count("/"), 4u);  // categories and posts, twice
}

TEST_F(NewsTask, FailuresKeepTheCache) {
  ASSERT_EQ(run(Langue::fr).size(), 4u);
  const std::string written = cache_text();
  const Lines cached = {"cache 210 208 205 202", "image 210 64x36", "image 208 1280x720", "image 205 32x18"};
  struct Case {
    const char* scenario;
    const char* logged;
  } cases[] = {
      {R"({"regles":[{"chemin":"/?rest_route=/wp/v2/posts","statut":500}]})", "actualités non lues : requête : "},
      {R"({"regles":[{"chemin":"/?rest_route=/wp/v2/categories","statut":200,"corps":"pas du JSON"}]})",
       "actualités non lues : catégories illisibles : "},
      {R"({"regles":[{"chemin":"/?rest_route=/wp/v2/categories","statut":200,"corps":"{\"id\":1}"}]})",
       "actualités non lues : catégories : liste attendue"},
      {R"({"regles":[{"chemin":"/?rest_route=/wp/v2/categories","statut":200,"corps":"[{\"id\":9,\"slug\":\"patch-notes\",\"name\":\"P\"}]"}]})",
       "actualités non lues : aucune des catégories n'existe sur le site"},
      {R"({"regles":[{"chemin":"/?rest_route=/wp/v2/posts","couperApresOctets":100}]})",
       "actualités non lues : lecture : "},
      {R"({"regles":[{"chemin":"/?rest_route=/wp/v2/posts","statut":200,"corps":"{}"}]})",
       "actualités non lues : articles : liste attendue"},
  };
  for (const auto& c : cases) {
    // Names the scenario in any failure inside this pass.
    SCOPED_TRACE(c.scenario);
    scenario(c.scenario);
    Lines expected = cached;
    expected.push_back("échec");
    EXPECT_EQ(run(Langue::fr), expected);
    EXPECT_NE(log().find(c.logged), std::string::npos) << log();
    EXPECT_EQ(cache_text(), written);
  }

  // No post in the followed categories: the cached articles stay, nothing is written.
  scenario(R"({"regles":[{"chemin":"/?rest_route=/wp/v2/posts","statut":200,"corps":"[]"}]})");
  EXPECT_EQ(run(Langue::fr), cached);
  EXPECT_NE(log().find("actualités : aucun article dans les catégories suivies"), std::string::npos);
  EXPECT_EQ(cache_text(), written);
  EXPECT_EQ(picture_files(), (Lines{"205.img", "208.img", "210.img", "actus.json", "reponses.json"}));
}

TEST_F(NewsTask, EmptySiteWithEmptyCache) {
  // A leftover picture and a 600000-byte cache: the cache is not read, so there is no cache line.
  vmr_tests::write_file(data / "actus/99.img", "vieux");
  vmr_tests::write_file(data / "actus/actus.json", std::string(600000, ' '));  // too large: ignored
  scenario(R"({"regles":[{"chemin":"/?rest_route=/wp/v2/posts","statut":200,"corps":"[]"}]})");
  EXPECT_EQ(run(Langue::fr), (Lines{"fraîche"}));
  // The empty list is written over the oversized cache, and 99.img is removed.
  EXPECT_EQ(cache_text(), "{\n  \"actus\": []\n}");
  EXPECT_EQ(picture_files(), (Lines{"actus.json", "reponses.json"}));
}

TEST_F(NewsTask, PicturesChangedRemovedOrBroken) {
  ASSERT_EQ(run(Langue::fr).size(), 4u);
  // 208 now has another picture, 205 a GIF, and 202 left the list for 199.
  std::string changed = site_json;
  // The counts are the lengths of the replaced text, quotes included: "\"printemps.jpg\"" is 15
  // characters, "\"serveurs.bmp\"" 14, "\"id\": 202" 9. The quotes keep "serveurs.bmp" from
  // matching inside serveurs-orig.bmp.
  changed.replace(changed.find("\"printemps.jpg\""), 15, "\"printemps2.png\"");
  changed.replace(changed.find("\"serveurs.bmp\""), 14, "\"serveurs.gif\"");
  changed.replace(changed.find("\"id\": 202"), 9, "\"id\": 199");
  vmr_tests::write_file(services / "site/site.json", changed);
  const Bytes second = vmr_tests::encode_stb(vmr_tests::Kind::png, 20, 10, {1, 2, 3, 255});
  put_picture("printemps2.png", second);
  put_picture("serveurs.gif", vmr_tests::gif_file());
  const std::size_t before = picture_requests();

  // The cache line still shows the old state; in the fresh list 199 replaces 202, 208 shows its
  // new 20x10 picture and 205, now a GIF, has no image line.
  EXPECT_EQ(run(Langue::fr), (Lines{"cache 210 208 205 202", "image 210 64x36", "image 208 1280x720",
                                    "image 205 32x18", "fraîche 210 208 205 199", "image 210 64x36",
                                    "image 208 20x10"}));
  // The old addresses are not fetched again, and the new ones are outside picture_requests, so its
  // sum stays the same.
  EXPECT_EQ(picture_requests(), before);  // only the new addresses were fetched
  EXPECT_EQ(server->request_count("/site/images/printemps2.png"), 1u);
  EXPECT_EQ(server->request_count("/site/images/serveurs.gif"), 1u);
  EXPECT_EQ(vmr_tests::read_file(data / "actus/208.img"), std::string(second.begin(), second.end()));
  // The GIF is neither shown nor kept, and the old picture of 205 is not kept
  // under the new address either.
  EXPECT_EQ(picture_files(), (Lines{"208.img", "210.img", "actus.json", "reponses.json"}));

  // A picture that cannot be downloaded is logged and skipped.
  scenario(R"({"regles":[{"chemin":"/site/images/notes.png","statut":404}]})");
  // With its file gone, 210 has no picture from the cache and has to be fetched, which the 404
  // rule prevents.
  fs::remove(data / "actus/210.img");
  EXPECT_EQ(run(Langue::fr), (Lines{"cache 210 208 205 199", "image 208 20x10", "fraîche 210 208 205 199",
                                    "image 208 20x10"}));
  EXPECT_NE(log().find("image de l'article 210 non lue : requête : "), std::string::npos) << log();

  // An article whose picture is taken away loses its file.
  const std::string picture_entry = "\"image\": {\"fichier\": \"printemps2.png\"}";
  // "\"x\": 0" keeps the JSON valid while removing the picture. The 404 rule is still set, so 210
  // stays without a file as well.
  changed.replace(changed.find(picture_entry), picture_entry.size(), "\"x\": 0");
  vmr_tests::write_file(services / "site/site.json", changed);
  Lines lines = run(Langue::fr);
  ASSERT_FALSE(lines.empty());
  // The last line is the fresh list: no picture line follows it, since 210 gets a 404, 208 has no
  // picture and 205 is a GIF.
  EXPECT_EQ(lines.back(), "fraîche 210 208 205 199");
  EXPECT_EQ(last_list[1].image, std::nullopt);
  EXPECT_EQ(picture_files(), (Lines{"actus.json", "reponses.json"}));
}

TEST_F(NewsTask, PictureOverThreeMegabytes) {
  Bytes big = vmr_tests::encode_stb(vmr_tests::Kind::bmp, 1100, 1000, {5, 5, 5, 255});  // about four and a half megabytes
  // The encoded size has to exceed picture_limit for the check to mean anything.
  ASSERT_GT(big.size(), picture_limit);
  put_picture("notes.png", big);
  EXPECT_EQ(run(Langue::fr), (Lines{"fraîche 210 208 205 202", "image 208 1280x720", "image 205 32x18"}));
  // The read stops at the limit, so the article keeps no picture file.
  EXPECT_NE(log().find("image de l'article 210 non lue : lecture : "), std::string::npos) << log();
  EXPECT_FALSE(fs::exists(data / "actus/210.img"));
}

TEST_F(NewsTask, LanguageSwitch) {
  ASSERT_EQ(run(Langue::fr).size(), 4u);
  // English follows patch-notes only: after the French cache come 211 and 201; 201 has no picture.
  // The French pictures are removed.
  EXPECT_EQ(run(Langue::en), (Lines{"cache 210 208 205 202", "image 210 64x36", "image 208 1280x720",
                                    "image 205 32x18", "fraîche 211 201", "image 211 80x45"}));
  ASSERT_EQ(last_list.size(), 2u);
  for (const Article& a : last_list) {
    EXPECT_TRUE(a.estNote);
    EXPECT_EQ(a.categorie, "Patch notes");
  }
  // &amp; is decoded to &.
  EXPECT_EQ(last_list[1].titre, "Patch notes 1.2 & fixes");
  EXPECT_EQ(picture_files(), (Lines{"211.img", "actus.json", "reponses.json"}));

  // A site without English patch notes: English players get the French categories.
  std::string french_only = site_json;
  // 13 is the length of "\"patch-notes\"". With the English category gone, the third line is the
  // fresh French list, after the cache line for 211 and 201 and the image line for 211.
  french_only.replace(french_only.find("\"patch-notes\""), 13, "\"notes-en\"");
  vmr_tests::write_file(services / "site/site.json", french_only);
  Lines lines = run(Langue::en);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[2], "fraîche 210 208 205 202");
  EXPECT_EQ(last_list[3].categorie, "Actualités");
}

TEST_F(NewsTask, WebsiteClientAndGate) {
  net::HttpClient client = make_news_client(site);
  // An address outside site.base is refused before any request.
  auto refused = fetch_news_resource(client, "https://ailleurs.example/x", 10, site);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "adresse refusée");
  auto fetched = fetch_news_resource(client, site.base + "/site/images/notes.png", picture_limit, site);
  ASSERT_TRUE(fetched) << fetched.error();
  EXPECT_EQ(fetched->size(), fs::file_size(services / "site/images/notes.png"));
  // A 10-byte limit is smaller than the file, so the read fails.
  auto small = fetch_news_resource(client, site.base + "/site/images/notes.png", 10, site);
  ASSERT_FALSE(small);
  EXPECT_TRUE(small.error().starts_with("lecture : ")) << small.error();

  // Plain http is for the local stand-in only: the production client, and the
  // client of an override that is not localhost, refuse it before any request.
  const std::size_t before = server->request_count("/site/images/notes.png");
  // The server's request count, unchanged afterwards, shows that no request left either client.
  for (const NewsSite& other : {production_site(), NewsSite{"http://exemple.com", true}}) {
    net::HttpClient https_only = make_news_client(other);
    EXPECT_FALSE(https_only.send(net::get_request(site.base + "/site/images/notes.png"))) << other.base;
  }
  EXPECT_EQ(server->request_count("/site/images/notes.png"), before);

  // Cached articles whose link is not on the site are dropped.
  ASSERT_TRUE(write_news_cache(data.path(), {{1, "T", "", "", "https://ailleurs.example/a/", "C", false, std::nullopt},
                                             {2, "U", "", "", site.base + "/b/", "C", false, std::nullopt}}));
  Lines lines = run(Langue::fr);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "cache 2");
}

// A site that sends the news task elsewhere: nothing is read from there.
TEST_F(NewsTask, ARedirectOffTheSiteIsNotFollowed) {
  httplib::Server elsewhere_sender;
  const std::string target = server->base();
  elsewhere_sender.Get(".*", [&](const httplib::Request& request, httplib::Response& r) {
    // Every GET is answered with a 302 to the same target on the real server.
    r.set_redirect(target + request.target, 302);
  });
  const int port = elsewhere_sender.bind_to_any_port("127.0.0.1");
  std::thread thread([&] { elsewhere_sender.listen_after_bind(); });
  while (!elsewhere_sender.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  site = NewsSite{"http://127.0.0.1:" + std::to_string(port), true};

  const Lines lines = run(Langue::fr);
  // Stopped and joined before the checks, so the thread never outlives the server object it
  // serves.
  elsewhere_sender.stop();
  thread.join();
  // The data folder is new, so there is no cache line, only the failure.
  EXPECT_EQ(lines, Lines{"échec"});
  EXPECT_NE(log().find("actualités non lues : lecture : redirection refusée hors du site : "), std::string::npos)
      << log();
  // The real server saw no request: the redirect was not followed.
  EXPECT_EQ(server->request_count("/"), 0u);
}
