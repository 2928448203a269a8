// The WordPress stand-in, read with the launcher's HTTP client.
#include <gtest/gtest.h>

#include <set>

#include "commun/dossier_temporaire.hpp"
#include "commun/json.hpp"
#include "net/net.hpp"
#include "services_locaux.hpp"

using services_locaux::Server;
using vmr_tests::TempFolder;
using vmr_tests::write_file;

namespace {

// Holds what one request returned: the status, the whole body as text, and the x-wp-total header
// that the posts test compares with the count of matching posts.
struct Reply {
  int status_code = 0;
  std::string body;
  std::optional<std::string> total;
};

// Sends a GET through the HTTP client. A transport error is recorded as a test failure and yields
// a default Reply with status 0 and an empty body, so the caller's later checks fail instead of
// crashing.
Reply fetch(const std::string& address) {
  net::HttpClient client(net::service_profile());
  auto request = net::get_request(address);
  // Set so that 400, 404 and 500 replies still reach the checks with their status and body, which
  // the refusal test reads.
  request.every_status_is_answer = true;
  auto response = client.send(request);
  if (!response) {
    ADD_FAILURE() << address << " : " << response.error().text;
    return {};
  }
  // Caps the read at 8 × 1024 × 1024 = 8388608 bytes, well above the JSON lists and test pictures
  // here. A failed read is recorded and leaves the body empty.
  auto body = response->read_bytes(8 * 1024 * 1024);
  EXPECT_TRUE(body) << address;
  Reply answer{response->status(), body ? std::string(body->begin(), body->end()) : "", response->header("x-wp-total")};
  return answer;
}

// Parses strictly. On failure the first 200 characters of the text go into the report and a
// default Json is returned, so the comparisons that follow fail rather than crash.
commun::Json json_of(const std::string& text) {
  auto answer = commun::parse_json_strict(text);
  EXPECT_TRUE(answer) << text.substr(0, 200);
  return answer ? *answer : commun::Json();
}

// The route and query as the news client builds them.
std::string rest(const Server& server, std::string_view route, std::string_view request) {
  // Example: route "posts" and request "per_page=4" give base +
  // "/?rest_route=/wp/v2/posts&per_page=4". posts_request carries its own leading '&', so callers
  // append it straight to their request.
  return server.base() + "/?rest_route=/wp/v2/" + std::string(route) + "&" + std::string(request);
}

// _embedded is listed in _fields as well as asked for by _embed. EmbedOnlyWhenAskedAndListed shows
// that the embed is dropped when it is not listed.
constexpr const char* posts_request =
    "&_embed=wp:featuredmedia&_fields=id,date,link,title,excerpt,categories,_links,_embedded";

class Site : public ::testing::Test {
 protected:
  // Writes the site data before the server starts on this folder. The dates differ so that order
  // can be checked: article 4 (April) is the newest but is only in category 9. Article 2 has an
  // image with a large size, article 3 has an image without sizes, and article 1 has no image.
  void SetUp() override {
    write_file(folder / "site/site.json", R"({
      "categories": [
        {"id": 7, "slug": "patch-notes", "name": "Patch notes"},
        {"id": 3, "slug": "actualites", "name": "Actualit\u00e9s &amp; annonces"},
        {"id": 9, "slug": "autre", "name": "Autre"}
      ],
      "articles": [
        {"id": 1, "date": "2025-01-01T10:00:00", "slug": "vieux", "titre": "Vieux", "extrait": "x", "categories": [3]},
        {"id": 2, "date": "2025-03-01T10:00:00", "slug": "avec-tailles", "titre": "L&rsquo;&eacute;t&eacute;",
         "extrait": "Texte&nbsp;long", "categories": [3, 7],
         "image": {"fichier": "a.png", "largeur": 4, "hauteur": 2, "tailles": {"large": "a-grand.png"}}},
        {"id": 3, "date": "2025-02-01T10:00:00", "slug": "sans-tailles", "titre": "B", "extrait": "y", "categories": [7],
         "image": {"fichier": "b.webp"}},
        {"id": 4, "date": "2025-04-01T10:00:00", "slug": "ailleurs", "titre": "C", "extrait": "z", "categories": [9]}
      ]})");
    // Only the large size gets a file, and the posts test fetches its bytes back to compare them.
    write_file(folder / "site/images/a-grand.png", "\x89PNG grand");
    auto started = Server::start({.folder = folder.path()});
    ASSERT_TRUE(started) << started.error();
    server = std::move(*started);
  }
  // Declared before server, so it is destroyed after it: the server goes away before its folder is
  // removed.
  TempFolder folder;
  std::unique_ptr<Server> server;
};

}  // namespace

TEST_F(Site, CategoriesBySlugWithTheAskedFields) {
  // Three slugs are asked for and one of them is not in site.json, so two categories come back.
  Reply answer = fetch(rest(*server, "categories", "slug=notes-de-mise-a-jour,actualites,patch-notes&_fields=id,slug,name"));
  ASSERT_EQ(answer.status_code, 200);
  // The stored name holds é. The raw body must carry it as an escape, while the parsed value below
  // still compares equal to é.
  EXPECT_NE(answer.body.find("\\u00e9"), std::string::npos) << "non-ASCII escaped as WordPress does";
  commun::Json categories = json_of(answer.body);
  ASSERT_EQ(categories.size(), 2u);
  // Only the asked fields come back, and the &amp; entity in the name is returned as stored, not
  // decoded.
  EXPECT_EQ(categories[0], (commun::Json{{"id", 3}, {"name", "Actualités &amp; annonces"}, {"slug", "actualites"}}));
  EXPECT_EQ(categories[1]["slug"], "patch-notes");
  EXPECT_EQ(json_of(fetch(rest(*server, "categories", "slug=absente")).body), commun::Json::array());
}

TEST_F(Site, PostsOfTheAskedCategoriesNewestFirst) {
  // Categories 3 and 7 match articles 1, 2 and 3. per_page=2 keeps the two newest, 2 (March) then
  // 3 (February), while the total header still counts all three.
  Reply answer = fetch(rest(*server, "posts", std::string("categories=3,7&per_page=2") + posts_request));
  ASSERT_EQ(answer.status_code, 200);
  EXPECT_EQ(answer.total, "3");
  EXPECT_NE(answer.body.find("http:\\/\\/127.0.0.1"), std::string::npos) << "slashes escaped as WordPress does";
  commun::Json posts = json_of(answer.body);
  ASSERT_EQ(posts.size(), 2u);
  const commun::Json& first = posts[0];
  EXPECT_EQ(first["id"], 2);
  EXPECT_EQ(first["title"]["rendered"], "L&rsquo;&eacute;t&eacute;");
  // The stored excerpt "Texte&nbsp;long" is wrapped in a paragraph, with " [&hellip;]" and a
  // newline added.
  EXPECT_EQ(first["excerpt"]["rendered"], "<p>Texte&nbsp;long [&hellip;]</p>\n");
  // The link is built from the date and the slug: 2025-03-01 and avec-tailles give
  // /2025/03/01/avec-tailles/.
  EXPECT_EQ(first["link"], server->base() + "/2025/03/01/avec-tailles/");
  EXPECT_EQ(first["categories"], commun::Json::array({3, 7}));
  EXPECT_FALSE(first.contains("content")) << "_fields keeps only what is asked";
  const commun::Json& media = first["_embedded"]["wp:featuredmedia"][0];
  const std::string large_url = media["media_details"]["sizes"]["large"]["source_url"];
  EXPECT_EQ(large_url, server->base() + "/site/images/a-grand.png");
  // Only the large size was given in site.json, so no medium_large entry appears.
  EXPECT_FALSE(media["media_details"]["sizes"].contains("medium_large"));
  EXPECT_EQ(media["source_url"], server->base() + "/site/images/a.png");
  EXPECT_EQ(fetch(large_url).body, "\x89PNG grand");

  // Without sizes the picture is only the media's own address.
  const commun::Json& second = posts[1];
  EXPECT_EQ(second["id"], 3);
  const commun::Json& without_sizes = second["_embedded"]["wp:featuredmedia"][0];
  EXPECT_FALSE(without_sizes["media_details"]["sizes"].contains("large"));
  EXPECT_EQ(without_sizes["source_url"], server->base() + "/site/images/b.webp");

  // The third post has no picture: nothing embedded.
  commun::Json all_posts = json_of(fetch(rest(*server, "posts", std::string("categories=3&per_page=4") + posts_request)).body);
  // Category 3 holds only articles 1 and 2. Newest first puts article 1, which has no image, in
  // second place.
  ASSERT_EQ(all_posts.size(), 2u);
  EXPECT_FALSE(all_posts[1].contains("_embedded"));
}

TEST_F(Site, EmbedOnlyWhenAskedAndListed) {
  // With neither _embed nor _fields the full post comes back, content included, with no embedded
  // media.
  commun::Json without_embed = json_of(fetch(rest(*server, "posts", "categories=7")).body);
  ASSERT_FALSE(without_embed.empty());
  EXPECT_FALSE(without_embed[0].contains("_embedded"));
  EXPECT_TRUE(without_embed[0].contains("content"));
  commun::Json unlisted =
      json_of(fetch(rest(*server, "posts", "categories=7&_embed=wp:featuredmedia&_fields=id,title")).body);
  // _fields=id,title leaves two keys: the embed that was asked for is dropped because _embedded is
  // not listed.
  EXPECT_EQ(unlisted[0].size(), 2u);
}

TEST_F(Site, RefusalsAsWordPressWordsThem) {
  struct Case {
    std::string route, request;
    int status_code;
    std::string code;
  } cases[] = {
      {"posts", "per_page=0", 400, "rest_invalid_param"},
      {"posts", "per_page=101", 400, "rest_invalid_param"},
      {"posts", "categories=a", 400, "rest_invalid_param"},
      {"inconnue", "x=1", 404, "rest_no_route"},
  };
  for (const auto& c : cases) {
    Reply answer = fetch(rest(*server, c.route, c.request));
    EXPECT_EQ(answer.status_code, c.status_code) << c.route << "&" << c.request;
    EXPECT_EQ(json_of(answer.body)["code"], c.code);
  }
  // site.json is overwritten with a truncated list while the server runs. The next posts request
  // must answer 500, so the file is read again for each request.
  write_file(folder / "site/site.json", "[");
  EXPECT_EQ(fetch(rest(*server, "posts", "per_page=4")).status_code, 500);
}

TEST_F(Site, PostLinksOpenAPage) {
  // A post link with a query string appended still opens a page that holds the title as stored.
  Reply page = fetch(server->base() + "/2025/03/01/avec-tailles/?lang=fr");
  EXPECT_EQ(page.status_code, 200);
  EXPECT_NE(page.body.find("L&rsquo;&eacute;t&eacute;"), std::string::npos);
  EXPECT_EQ(fetch(server->base() + "/2025/03/01/absent/").status_code, 404);
}

// The demo folder shipped with the tool: every followed category has posts,
// and its pictures cover the four formats the launcher decodes.
TEST(SiteDemo, DemoContentIsComplete) {
  // The demo folder is found relative to the tests folder named by VMR_DOSSIER_TESTS.
  const auto demo = std::filesystem::path(VMR_DOSSIER_TESTS) / "../outils/services-locaux/demo";
  auto started = Server::start({.folder = demo});
  ASSERT_TRUE(started) << started.error();
  const Server& server = **started;

  commun::Json categories =
      json_of(fetch(rest(server, "categories", "slug=notes-de-mise-a-jour,actualites,patch-notes&_fields=id,slug,name")).body);
  ASSERT_EQ(categories.size(), 3u);
  std::set<std::string> signatures;
  for (const auto& category : categories) {
    commun::Json posts = json_of(
        fetch(rest(server, "posts", "categories=" + std::to_string(category["id"].get<int>()) + "&per_page=4" + posts_request))
            .body);
    EXPECT_FALSE(posts.empty()) << category["slug"];
    for (const auto& post : posts) {
      // Posts without an image are skipped, so only embedded pictures are fetched.
      if (!post.contains("_embedded")) continue;
      const std::string image = post["_embedded"]["wp:featuredmedia"][0]["source_url"];
      std::string bytes = fetch(image).body;
      if (bytes.starts_with("\x89PNG")) signatures.insert("png");
      if (bytes.starts_with("\xFF\xD8\xFF")) signatures.insert("jpeg");
      if (bytes.starts_with("BM")) signatures.insert("bmp");
      // WebP is a RIFF container whose form type sits at byte 8, hence the check of four bytes
      // there.
      if (bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WEBP") signatures.insert("webp");
    }
  }
  EXPECT_EQ(signatures, (std::set<std::string>{"png", "jpeg", "bmp", "webp"}));

  // The demo also serves a state document whose maintenance message and community link must both
  // be strings.
  commun::Json state = json_of(fetch(server.base() + "/api/etat").body);
  EXPECT_TRUE(state["maintenance"]["message"].is_string());
  EXPECT_TRUE(state["communaute"]["lien"].is_string());
}
