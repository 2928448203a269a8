// The pure steps of the news feed: categories, posts, articles, cache file.
#include <gtest/gtest.h>

#include "actus/actus.hpp"
#include "commun/dossier_temporaire.hpp"
#include "net/conditionnel.hpp"

using namespace actus;
using commun::Langue;
using vmr_tests::TempFolder;

namespace {

// Categories as the site sends them, with entities in the names. Per LanguageFilter, 5 and 7 are
// the slugs followed in French and 9 the one followed in English.
const char* const all_categories = R"([
  {"id": 5, "slug": "notes-de-mise-a-jour", "name": "Notes de mise &agrave; jour"},
  {"id": 7, "slug": "actualites", "name": "Actualit&eacute;s"},
  {"id": 9, "slug": "patch-notes", "name": "Patch notes"}
])";

// Reads the list, then filters it for the language. A failure at either step is recorded and gives
// an empty list.
std::vector<Category> categories(const char* json, Langue language) {
  auto read = read_categories(json);
  EXPECT_TRUE(read);
  auto kept = categories_for_language(read.value_or(std::vector<Category>{}), language);
  EXPECT_TRUE(kept);
  return kept.value_or(std::vector<Category>{});
}

std::vector<std::uint64_t> ids_of(const std::vector<Category>& list) {
  std::vector<std::uint64_t> ids;
  for (const auto& c : list) ids.push_back(c.id);
  return ids;
}

// The date's day is id % 10, so post 1 gets "2030-05-01T10:00:00". extra is inserted before the
// closing brace and so must start with a comma; cats defaults to [7].
std::string post(int id, const std::string& title, const std::string& extra = "", const std::string& cats = "[7]") {
  return "{\"id\":" + std::to_string(id) + ",\"date\":\"2030-05-0" + std::to_string(id % 10) +
         "T10:00:00\",\"link\":\"https://velmora-online.example/?p=" + std::to_string(id) +
         "\",\"title\":{\"rendered\":\"" + title + "\"},\"excerpt\":{\"rendered\":\"<p>Extrait " +
         std::to_string(id) + " [&hellip;]</p>\"},\"categories\":" + cats + extra + "}";
}

// Runs the real chain: read the posts, keep the language's categories from all_categories, then
// convert against the production site, whose host the links and pictures must match.
std::vector<Article> articles(const std::string& posts_json, Langue language = Langue::fr) {
  auto posts = read_posts(posts_json);
  EXPECT_TRUE(posts) << posts.error();
  if (!posts) return {};
  return articles_from_posts(*posts, categories(all_categories, language), language, production_site());
}

}  // namespace

// Each reader tells apart non-UTF-8, invalid JSON and a top level that is not a list, and the
// exact messages are checked.
TEST(NewsCategories, BadAnswers) {
  struct Case {
    std::string body;
    std::string error;
  } cases[] = {
      {"[\"\xff\"]", "catégories : pas de l'UTF-8"},
      {"[1,", "catégories illisibles : JSON invalide"},
      {R"({"id":5})", "catégories : liste attendue"},
  };
  for (const auto& c : cases) {
    auto read = read_categories(c.body);
    EXPECT_FALSE(read) << c.body;
    // Avoids calling error() when the read succeeded unexpectedly; that failure has already been
    // recorded.
    if (read) continue;
    EXPECT_EQ(read.error(), c.error);
  }
  EXPECT_EQ(read_posts("{}").error(), "articles : liste attendue");
  EXPECT_EQ(read_posts("\xc3(").error(), "articles : pas de l'UTF-8");
  EXPECT_EQ(read_posts("nope").error(), "articles illisibles : JSON invalide");
}

TEST(NewsCategories, ElementsSkippedAndNamesCleaned) {
  // Only the last element has a non-negative integer id, a string slug and a name, so the others
  // are skipped. The kept name loses its tags and entities, and unknown keys are ignored.
  auto read = read_categories(R"([
    {"id": -1, "slug": "actualites", "name": "x"},
    {"id": 2.5, "slug": "actualites", "name": "x"},
    {"id": 3, "slug": null, "name": "x"},
    {"id": 4, "slug": "actualites"},
    "actualites",
    {"id": 7, "slug": "actualites", "name": "<b>Actualit&eacute;s</b>", "autre": 1}
  ])");
  ASSERT_TRUE(read);
  ASSERT_EQ(read->size(), 1u);
  EXPECT_EQ((*read)[0].id, 7u);
  EXPECT_EQ((*read)[0].name, "Actualités");
}

TEST(NewsCategories, LanguageFilter) {
  struct Case {
    const char* json;
    Langue language;
    std::optional<std::vector<std::uint64_t>> kept;
  } cases[] = {
      {all_categories, Langue::en, std::vector<std::uint64_t>{9}},
      {all_categories, Langue::fr, std::vector<std::uint64_t>{5, 7}},
      {R"([{"id":7,"slug":"actualites","name":"A"},{"id":5,"slug":"notes-de-mise-a-jour","name":"N"}])", Langue::en,
       std::vector<std::uint64_t>{7, 5}},
      {R"([{"id":9,"slug":"patch-notes","name":"P"}])", Langue::fr, std::nullopt},
      {"[]", Langue::en, std::nullopt},
  };
  // English keeps patch-notes and French keeps notes-de-mise-a-jour and actualites. A list with no
  // English category falls back to the French ones in the site's order (7 then 5). French does not
  // take patch-notes, and a list with no match is an error.
  for (const auto& c : cases) {
    auto kept = categories_for_language(*read_categories(c.json), c.language);
    ASSERT_EQ(kept.has_value(), c.kept.has_value()) << c.json;
    if (kept) EXPECT_EQ(ids_of(*kept), *c.kept);
    else EXPECT_EQ(kept.error(), "aucune des catégories n'existe sur le site");
  }
  // The query joins the kept ids with commas, asks for four posts and embeds the featured media
  // with a fixed field list.
  EXPECT_EQ(posts_query(categories(all_categories, Langue::fr)),
            "categories=5,7&per_page=4&_embed=wp:featuredmedia&_fields=id,date,link,title,excerpt,categories,_links,"
            "_embedded");
  // The address is the site's REST prefix, then the route, then '&' and the query.
  EXPECT_EQ(rest_address(production_site(), "categories", "slug=a"),
            "https://velmora-online.example/?rest_route=/wp/v2/categories&slug=a");
}

TEST(NewsArticles, FirstFourPostsOnly) {
  // The second post's title cleans to nothing: three articles, the fifth post is not looked at.
  auto list = articles("[" + post(1, "Un") + "," + post(2, "<p> </p>") + "," + post(3, "Trois") + "," +
                       post(4, "Quatre") + "," + post(5, "Cinq") + "]");
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].id, 1u);
  EXPECT_EQ(list[1].id, 3u);
  EXPECT_EQ(list[2].id, 4u);
  // The excerpt loses its paragraph tags and the [&hellip;] tail, and the date keeps only its
  // first ten characters.
  EXPECT_EQ(list[0].extrait, "Extrait 1");
  EXPECT_EQ(list[0].date, "2030-05-01");
  EXPECT_EQ(list[0].lien, "https://velmora-online.example/?p=1");
}

TEST(NewsArticles, SkippedPosts) {
  // Each post fails a different check: a negative id, a link on another host, a link that is not a
  // string, or a title that is not an object.
  auto list = articles(R"([
    {"id": -3, "link": "https://velmora-online.example/a", "title": {"rendered": "Négatif"}},
    {"id": 11, "link": "https://ailleurs.example/a", "title": {"rendered": "Autre hôte"}},
    {"id": 12, "link": 5, "title": {"rendered": "Lien numérique"}},
    {"id": 13, "link": "https://velmora-online.example/c", "title": "pas un objet"}
  ])");
  EXPECT_TRUE(list.empty());
}

TEST(NewsArticles, LabelsAndFlags) {
  struct Case {
    const char* cats;
    Langue language;
    const char* label;
    bool note;
  } cases[] = {
      {"[5,7]", Langue::fr, "Notes de mise à jour", true},
      {"[7,5]", Langue::fr, "Notes de mise à jour", true},
      {"[7]", Langue::fr, "Actualités", false},
      {"[]", Langue::fr, "Actualité", false},
      {"[9]", Langue::fr, "Actualité", false},  // patch-notes is not followed in French
      {"[9]", Langue::en, "Patch notes", true},
      {"[7]", Langue::en, "News", false},       // actualites is not kept in English here
      {"[\"x\",5]", Langue::fr, "Actualité", false},  // only the leading numbers count
      {"[7,\"x\",5]", Langue::fr, "Actualités", false},
      {"{\"a\":5}", Langue::fr, "Actualité", false},
  };
  // From these cases: among the leading numeric ids, a notes category (5 in French, 9 in English)
  // wins whatever its position and sets estNote. Failing that, the first followed category gives
  // the label, else the default Actualité or News. A non-number ends the scan, so ["x",5] gets the
  // default.
  for (const auto& c : cases) {
    auto list = articles("[" + post(1, "Titre", "", c.cats) + "]", c.language);
    ASSERT_EQ(list.size(), 1u) << c.cats;
    EXPECT_EQ(list[0].categorie, c.label) << c.cats;
    EXPECT_EQ(list[0].estNote, c.note) << c.cats;
  }
}

TEST(NewsArticles, TitleExcerptDate) {
  // 130 letters is over the limit: the title keeps 120 and gains an ellipsis.
  std::string long_title(130, 'a');
  std::string long_excerpt;
  // Fifty words of excerpt are cut at a word boundary to forty; the trailing space is dropped and
  // an ellipsis is added.
  for (int i = 0; i < 50; ++i) long_excerpt += "mot ";
  std::string shortened;
  for (int i = 0; i < 39; ++i) shortened += "mot ";
  shortened += "mot\u2026";
  auto list = articles(R"([{"id":1,"link":"https://velmora-online.example/1","title":{"rendered":")" + long_title +
                       R"("},"excerpt":{"rendered":")" + long_excerpt + R"("},"date":"2030-05-01"},
    {"id":2,"link":"https://velmora-online.example/2","title":{"rendered":"B"},"date":"2030-05-0"},
    {"id":3,"link":"https://velmora-online.example/3","title":{"rendered":"C"},"date":"2030-05-0\u00e9x"},
    {"id":4,"link":"https://velmora-online.example/4","title":{"rendered":"D"},"excerpt":{"rendered":3},"date":7}])");
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0].titre, std::string(120, 'a') + "\u2026");
  EXPECT_EQ(list[0].extrait, shortened);
  EXPECT_EQ(list[0].date, "2030-05-01");
  // A date is kept only when its first ten bytes are whole characters. Nine characters, a cut
  // through é, or a number each give an empty date.
  EXPECT_EQ(list[1].date, "");
  EXPECT_EQ(list[2].date, "");  // the tenth byte is inside "é"
  EXPECT_EQ(list[3].date, "");
  // A non-string excerpt becomes empty while the post is still kept.
  EXPECT_EQ(list[3].extrait, "");
}

// The choice goes in order: the large size, then medium_large when large has no string address,
// then the media's own address, taken from the first media only. A chosen address on another host
// gives no picture, without trying the next one. A featuredmedia that is not an array, or an
// _embedded that is not an object, gives none either.
TEST(NewsArticles, PictureAddress) {
  const std::string site = "https://velmora-online.example/img/";
  struct Case {
    std::string embedded;
    std::optional<std::string> image;
  } cases[] = {
      {R"({"wp:featuredmedia":[{"source_url":")" + site + R"(o.jpg","media_details":{"sizes":{
          "large":{"source_url":")" + site + R"(l.jpg"},"medium_large":{"source_url":")" + site + R"(m.jpg"}}}}]})",
       site + "l.jpg"},
      {R"({"wp:featuredmedia":[{"source_url":")" + site + R"(o.jpg","media_details":{"sizes":{
          "large":{"source_url":5},"medium_large":{"source_url":")" + site + R"(m.jpg"}}}}]})",
       site + "m.jpg"},
      {R"({"wp:featuredmedia":[{"source_url":")" + site + R"(o.jpg","media_details":{"sizes":[]}}]})", site + "o.jpg"},
      {R"({"wp:featuredmedia":[{"source_url":")" + site + R"(o.jpg"},{"source_url":")" + site + R"(2.jpg"}]})",
       site + "o.jpg"},
      // Another host: the post stays, without picture.
      {R"({"wp:featuredmedia":[{"source_url":"https://cdn.example/o.jpg"}]})", std::nullopt},
      {R"({"wp:featuredmedia":[{"media_details":{"sizes":{"large":{"source_url":"https://cdn.example/l.jpg"}}},
          "source_url":")" + site + R"(o.jpg"}]})", std::nullopt},
      {R"({"wp:featuredmedia":[]})", std::nullopt},
      {R"({"wp:featuredmedia":{"source_url":")" + site + R"(o.jpg"}})", std::nullopt},
      {R"([])", std::nullopt},
  };
  // The post itself is kept in every case; only its image changes.
  for (const auto& c : cases) {
    auto list = articles("[" + post(1, "Titre", ",\"_embedded\":" + c.embedded) + "]");
    ASSERT_EQ(list.size(), 1u) << c.embedded;
    EXPECT_EQ(list[0].image, c.image) << c.embedded;
  }
}

TEST(NewsCache, WrittenAndReadBack) {
  TempFolder data;
  std::vector<Article> list = {
      {42, "Titre « un »", "Extrait", "2030-05-01", "https://velmora-online.example/?p=42", "Notes", true,
       "https://velmora-online.example/i.jpg"},
      {7, "Deux", "", "", "https://velmora-online.example/?p=7", "Actualité", false, std::nullopt},
  };
  ASSERT_TRUE(write_news_cache(data.path(), list));
  // No actus.tmp may be left behind once the write succeeds.
  EXPECT_FALSE(std::filesystem::exists(data / "actus/actus.tmp"));
  EXPECT_EQ(read_news_cache(data.path()), list);
  const std::string text = vmr_tests::read_file(data / "actus/actus.json");
  // The file is indented by two spaces and opens with the actus list.
  EXPECT_TRUE(text.starts_with("{\n  \"actus\": [\n    {\n      \"id\": 42,\n      \"titre\": ")) << text;
  const auto keys = {"\"id\"", "\"titre\"", "\"extrait\"", "\"date\"", "\"lien\"", "\"categorie\"",
                     "\"estNote\"", "\"image\""};
  std::size_t at = 0;
  // Each key is searched for from where the previous one was found, so the keys must appear in
  // this order.
  for (const char* key : keys) {
    auto found = text.find(key, at);
    ASSERT_NE(found, std::string::npos) << key;
    at = found;
  }
  // The second article has no picture: no image key at all.
  EXPECT_EQ(text.find("\"image\"", at + 1), std::string::npos);
}

TEST(NewsCache, DefectsMakeItEmpty) {
  // Any defect empties the whole cache rather than dropping one article: an image of the wrong
  // type, a repeated key, a second article missing fields, a negative id, estNote as a number, or
  // no actus list. Unknown keys and a null image are accepted.
  const std::string good =
      R"({"id":1,"titre":"T","extrait":"E","date":"D","lien":"L","categorie":"C","estNote":false)";
  struct Case {
    std::string text;
    std::size_t articles;
  } cases[] = {
      {R"({"actus":[)" + good + "}]}", 1},
      {R"({"actus":[)" + good + R"(,"image":null,"autre":3}],"version":2})", 1},
      {R"({"actus":[]})", 0},
      {R"({"actus":[)" + good + R"(,"image":5}]})", 0},
      {R"({"actus":[)" + good + R"(,"titre":"X"}]})", 0},
      {R"({"actus":[)" + good + "}," + R"({"id":2,"titre":"T"}]})", 0},
      {R"({"actus":[{"id":-1,"titre":"T","extrait":"E","date":"D","lien":"L","categorie":"C","estNote":false}]})", 0},
      {R"({"actus":[{"id":1,"titre":"T","extrait":"E","date":"D","lien":"L","categorie":"C","estNote":0}]})", 0},
      {R"({"actus":{}})", 0},
      {R"({"autres":[]})", 0},
      {R"([])", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_news_cache(c.text).size(), c.articles) << c.text;
}

TEST(NewsCache, SizeLimits) {
  TempFolder data;
  const std::string body = R"({"actus":[{"id":1,"titre":"T","extrait":"E","date":"D","lien":"L","categorie":"C","estNote":false}]})";
  // Exactly 524288 bytes (512 KiB) still loads, while 600000 bytes gives an empty cache.
  vmr_tests::write_file(data / "actus/actus.json", body + std::string(524288 - body.size(), ' '));
  EXPECT_EQ(read_news_cache(data.path()).size(), 1u);
  vmr_tests::write_file(data / "actus/actus.json", body + std::string(600000 - body.size(), ' '));
  EXPECT_TRUE(read_news_cache(data.path()).empty());

  // Pictures are stored per article id as <id>.img. 3145728 bytes (3 MiB) is accepted, one byte
  // more is refused, and a missing file gives nothing.
  vmr_tests::write_file(data / "actus/9.img", std::string(3145728, 'x'));
  EXPECT_EQ(read_cached_picture(data.path(), 9).value_or(std::vector<unsigned char>{}).size(), 3145728u);
  vmr_tests::write_file(data / "actus/9.img", std::string(3145729, 'x'));
  EXPECT_FALSE(read_cached_picture(data.path(), 9));
  EXPECT_FALSE(read_cached_picture(data.path(), 10));
}

// ---- The answers kept beside the cache ------------------------------------------

namespace {

// Builds a held-answers file with count entries, each under the production REST prefix, with etag
// "vN", an empty lastModified and the body [].
std::string held_answers_text(int count) {
  std::string text = R"({"reponses": [)";
  for (int i = 0; i < count; ++i) {
    if (i > 0) text += ",";
    text += R"({"adresse": ")" + rest_prefix(production_site()) + "posts&page=" + std::to_string(i) +
            R"(", "etag": "\"v)" + std::to_string(i) + R"(\"", "lastModified": "", "corps": "[]"})";
  }
  return text + "]}";
}

}  // namespace

// Four answers at most (the categories and a posts query per language): a
// fifth held address is not written, and a file of five is not one of ours.
TEST(HeldAnswers, AtMostFourAreWrittenAndAFileOfFiveIsIgnored) {
  const NewsSite site = production_site();
  const std::string prefix = rest_prefix(site);
  net::ConditionalCache held;
  // Six answers are kept, two more than can be written.
  for (int i = 0; i < 6; ++i) {
    held.keep(prefix + "posts&page=" + std::to_string(i), {"\"v" + std::to_string(i) + "\"", "", "[]"});
  }
  TempFolder data;
  ASSERT_TRUE(write_held_answers(data.path(), site, held, std::nullopt));
  net::ConditionalCache restored;
  ASSERT_TRUE(restore_held_answers(data.path(), site, restored));
  // held_under("") must give back the first four, pages 0 to 3, in order and with their etags.
  const auto back = restored.held_under("");
  ASSERT_EQ(back.size(), 4u);
  for (std::size_t i = 0; i < back.size(); ++i) {
    EXPECT_EQ(back[i].first, prefix + "posts&page=" + std::to_string(i));
    EXPECT_EQ(back[i].second.etag, "\"v" + std::to_string(i) + "\"");
  }

  EXPECT_EQ(parse_held_answers(held_answers_text(4), site).size(), 4u);
  // Five entries make the whole file rejected, not cut down to four.
  EXPECT_TRUE(parse_held_answers(held_answers_text(5), site).empty());
}
