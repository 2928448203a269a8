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

struct Reponse {
  int statut = 0;
  std::string corps;
  std::optional<std::string> total;
};

Reponse obtenir(const std::string& adresse) {
  net::HttpClient client(net::service_profile());
  auto requete = net::get_request(adresse);
  requete.every_status_is_answer = true;
  auto reponse = client.send(requete);
  if (!reponse) {
    ADD_FAILURE() << adresse << " : " << reponse.error().text;
    return {};
  }
  auto corps = reponse->read_bytes(8 * 1024 * 1024);
  EXPECT_TRUE(corps) << adresse;
  Reponse lu{reponse->status(), corps ? std::string(corps->begin(), corps->end()) : "", reponse->header("x-wp-total")};
  return lu;
}

commun::Json json_de(const std::string& texte) {
  auto lu = commun::parse_json_strict(texte);
  EXPECT_TRUE(lu) << texte.substr(0, 200);
  return lu ? *lu : commun::Json();
}

// The route and query as the news client builds them.
std::string rest(const Server& serveur, std::string_view route, std::string_view requete) {
  return serveur.base() + "/?rest_route=/wp/v2/" + std::string(route) + "&" + std::string(requete);
}

constexpr const char* requete_articles =
    "&_embed=wp:featuredmedia&_fields=id,date,link,title,excerpt,categories,_links,_embedded";

class Site : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(dossier / "site/site.json", R"({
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
    write_file(dossier / "site/images/a-grand.png", "\x89PNG grand");
    auto demarre = Server::start({.folder = dossier.path()});
    ASSERT_TRUE(demarre) << demarre.error();
    serveur = std::move(*demarre);
  }
  TempFolder dossier;
  std::unique_ptr<Server> serveur;
};

}  // namespace

TEST_F(Site, CategoriesBySlugWithTheAskedFields) {
  Reponse lu = obtenir(rest(*serveur, "categories", "slug=notes-de-mise-a-jour,actualites,patch-notes&_fields=id,slug,name"));
  ASSERT_EQ(lu.statut, 200);
  EXPECT_NE(lu.corps.find("\\u00e9"), std::string::npos) << "non-ASCII escaped as WordPress does";
  commun::Json categories = json_de(lu.corps);
  ASSERT_EQ(categories.size(), 2u);
  EXPECT_EQ(categories[0], (commun::Json{{"id", 3}, {"name", "Actualités &amp; annonces"}, {"slug", "actualites"}}));
  EXPECT_EQ(categories[1]["slug"], "patch-notes");
  EXPECT_EQ(json_de(obtenir(rest(*serveur, "categories", "slug=absente")).corps), commun::Json::array());
}

TEST_F(Site, PostsOfTheAskedCategoriesNewestFirst) {
  Reponse lu = obtenir(rest(*serveur, "posts", std::string("categories=3,7&per_page=2") + requete_articles));
  ASSERT_EQ(lu.statut, 200);
  EXPECT_EQ(lu.total, "3");
  EXPECT_NE(lu.corps.find("http:\\/\\/127.0.0.1"), std::string::npos) << "slashes escaped as WordPress does";
  commun::Json posts = json_de(lu.corps);
  ASSERT_EQ(posts.size(), 2u);
  const commun::Json& premier = posts[0];
  EXPECT_EQ(premier["id"], 2);
  EXPECT_EQ(premier["title"]["rendered"], "L&rsquo;&eacute;t&eacute;");
  EXPECT_EQ(premier["excerpt"]["rendered"], "<p>Texte&nbsp;long [&hellip;]</p>\n");
  EXPECT_EQ(premier["link"], serveur->base() + "/2025/03/01/avec-tailles/");
  EXPECT_EQ(premier["categories"], commun::Json::array({3, 7}));
  EXPECT_FALSE(premier.contains("content")) << "_fields keeps only what is asked";
  const commun::Json& media = premier["_embedded"]["wp:featuredmedia"][0];
  const std::string grand = media["media_details"]["sizes"]["large"]["source_url"];
  EXPECT_EQ(grand, serveur->base() + "/site/images/a-grand.png");
  EXPECT_FALSE(media["media_details"]["sizes"].contains("medium_large"));
  EXPECT_EQ(media["source_url"], serveur->base() + "/site/images/a.png");
  EXPECT_EQ(obtenir(grand).corps, "\x89PNG grand");

  // Without sizes the picture is only the media's own address.
  const commun::Json& second = posts[1];
  EXPECT_EQ(second["id"], 3);
  const commun::Json& sans = second["_embedded"]["wp:featuredmedia"][0];
  EXPECT_FALSE(sans["media_details"]["sizes"].contains("large"));
  EXPECT_EQ(sans["source_url"], serveur->base() + "/site/images/b.webp");

  // The third post has no picture: nothing embedded.
  commun::Json tous = json_de(obtenir(rest(*serveur, "posts", std::string("categories=3&per_page=4") + requete_articles)).corps);
  ASSERT_EQ(tous.size(), 2u);
  EXPECT_FALSE(tous[1].contains("_embedded"));
}

TEST_F(Site, EmbedOnlyWhenAskedAndListed) {
  commun::Json sans_embed = json_de(obtenir(rest(*serveur, "posts", "categories=7")).corps);
  ASSERT_FALSE(sans_embed.empty());
  EXPECT_FALSE(sans_embed[0].contains("_embedded"));
  EXPECT_TRUE(sans_embed[0].contains("content"));
  commun::Json non_liste =
      json_de(obtenir(rest(*serveur, "posts", "categories=7&_embed=wp:featuredmedia&_fields=id,title")).corps);
  EXPECT_EQ(non_liste[0].size(), 2u);
}

TEST_F(Site, RefusalsAsWordPressWordsThem) {
  struct Cas {
    std::string route, requete;
    int statut;
    std::string code;
  } cas[] = {
      {"posts", "per_page=0", 400, "rest_invalid_param"},
      {"posts", "per_page=101", 400, "rest_invalid_param"},
      {"posts", "categories=a", 400, "rest_invalid_param"},
      {"inconnue", "x=1", 404, "rest_no_route"},
  };
  for (const auto& c : cas) {
    Reponse lu = obtenir(rest(*serveur, c.route, c.requete));
    EXPECT_EQ(lu.statut, c.statut) << c.route << "&" << c.requete;
    EXPECT_EQ(json_de(lu.corps)["code"], c.code);
  }
  write_file(dossier / "site/site.json", "[");
  EXPECT_EQ(obtenir(rest(*serveur, "posts", "per_page=4")).statut, 500);
}

TEST_F(Site, PostLinksOpenAPage) {
  Reponse page = obtenir(serveur->base() + "/2025/03/01/avec-tailles/?lang=fr");
  EXPECT_EQ(page.statut, 200);
  EXPECT_NE(page.corps.find("L&rsquo;&eacute;t&eacute;"), std::string::npos);
  EXPECT_EQ(obtenir(serveur->base() + "/2025/03/01/absent/").statut, 404);
}

// The demo folder shipped with the tool: every followed category has posts,
// and its pictures cover the four formats the launcher decodes.
TEST(SiteDemo, DemoContentIsComplete) {
  const auto demo = std::filesystem::path(VMR_DOSSIER_TESTS) / "../outils/services-locaux/demo";
  auto demarre = Server::start({.folder = demo});
  ASSERT_TRUE(demarre) << demarre.error();
  const Server& serveur = **demarre;

  commun::Json categories =
      json_de(obtenir(rest(serveur, "categories", "slug=notes-de-mise-a-jour,actualites,patch-notes&_fields=id,slug,name")).corps);
  ASSERT_EQ(categories.size(), 3u);
  std::set<std::string> signatures;
  for (const auto& categorie : categories) {
    commun::Json posts = json_de(
        obtenir(rest(serveur, "posts", "categories=" + std::to_string(categorie["id"].get<int>()) + "&per_page=4" + requete_articles))
            .corps);
    EXPECT_FALSE(posts.empty()) << categorie["slug"];
    for (const auto& post : posts) {
      if (!post.contains("_embedded")) continue;
      const std::string image = post["_embedded"]["wp:featuredmedia"][0]["source_url"];
      std::string octets = obtenir(image).corps;
      if (octets.starts_with("\x89PNG")) signatures.insert("png");
      if (octets.starts_with("\xFF\xD8\xFF")) signatures.insert("jpeg");
      if (octets.starts_with("BM")) signatures.insert("bmp");
      if (octets.starts_with("RIFF") && octets.substr(8, 4) == "WEBP") signatures.insert("webp");
    }
  }
  EXPECT_EQ(signatures, (std::set<std::string>{"png", "jpeg", "bmp", "webp"}));

  commun::Json etat = json_de(obtenir(serveur.base() + "/api/etat").corps);
  EXPECT_TRUE(etat["maintenance"]["message"].is_string());
  EXPECT_TRUE(etat["communaute"]["lien"].is_string());
}
