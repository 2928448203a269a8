// WordPress stand-in: the REST routes `categories` and `posts` (with the
// featured picture embedded), answered the way WordPress does — HTML with
// entities in the rendered texts, the read-more ending of excerpts, slashes
// and non-ASCII characters escaped — plus plain pages for the post links.
#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>
#include <set>

#include "interne.hpp"

namespace services_locaux::detail {

namespace {

// A category from site.json; its id is what articles list under categories and what the categories
// route counts posts against.
struct Category {
  std::uint64_t id = 0;
  std::string slug;
  std::string name;
  std::string description;
};

// A featured picture; every file name here is relative to /site/images/ under the base address,
// and sizes pairs a size name with the file of that rendition.
struct Image {
  std::string file;
  std::optional<std::uint64_t> width;
  std::optional<std::uint64_t> height;
  std::vector<std::pair<std::string, std::string>> sizes;  // size name, file
};

// The date must have at least ten characters, a rule read_content enforces, because post_link cuts
// year, month and day out of the first ten.
struct Article {
  std::uint64_t id = 0;
  std::string date;  // YYYY-MM-DDTHH:MM:SS
  std::string slug;
  std::string title;    // HTML
  std::string excerpt;  // HTML, without the read-more ending
  std::string content;  // HTML
  std::vector<std::uint64_t> categories;
  std::optional<Image> image;
};

// Everything site.json holds; both site_rest and site_page read it anew on every call, so an edit
// to the file shows on the next request.
struct Content {
  std::vector<Category> categories;
  std::vector<Article> articles;
};

// Gives nullopt when the key is missing or holds another type, so a number where text is expected
// counts as absent.
std::optional<std::string> text(const Json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Only unsigned JSON numbers pass: a negative or fractional value reads as absent, and the callers
// then reject the whole entry.
std::optional<std::uint64_t> integer(const Json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_number_unsigned()) return std::nullopt;
  return it->get<std::uint64_t>();
}

// Any malformed category or article fails the whole read with a French message, which site_rest
// returns inside a 500 error. Optional fields get defaults: an empty description, an empty
// excerpt, and content that wraps the excerpt in one paragraph.
std::expected<Content, std::string> read_content(const fs::path& site_folder) {
  std::ifstream entry(site_folder / "site.json", std::ios::binary);
  if (!entry) return std::unexpected(std::string("site.json introuvable"));
  std::string raw{std::istreambuf_iterator<char>(entry), std::istreambuf_iterator<char>()};
  // The third argument turns exceptions off: a syntax error yields a discarded value, which the
  // next line tests.
  Json document = Json::parse(raw, nullptr, false);
  if (document.is_discarded() || !document.is_object()) return std::unexpected(std::string("site.json : JSON invalide"));
  // list_of returns this empty array when a key is absent or is not an array, so the loops below
  // then run zero times; it is a local so the returned reference stays valid.
  const Json none = Json::array();
  auto list_of = [&](const char* key) -> const Json& {
    auto it = document.find(key);
    return it != document.end() && it->is_array() ? *it : none;
  };
  Content content;
  for (const Json& c : list_of("categories")) {
    if (!c.is_object()) return std::unexpected(std::string("site.json : catégorie mal formée"));
    auto id = integer(c, "id");
    auto slug = text(c, "slug");
    auto name = text(c, "name");
    if (!id || !slug || !name) return std::unexpected(std::string("site.json : catégorie mal formée"));
    content.categories.push_back({*id, *slug, *name, text(c, "description").value_or("")});
  }
  for (const Json& a : list_of("articles")) {
    if (!a.is_object()) return std::unexpected(std::string("site.json : article mal formé"));
    Article article;
    auto id = integer(a, "id");
    auto date = text(a, "date");
    auto slug = text(a, "slug");
    auto title = text(a, "titre");
    // A date shorter than ten characters is rejected here so that post_link's substr(8, 2) always
    // has its day characters to read.
    if (!id || !date || date->size() < 10 || !slug || !title) {
      return std::unexpected(std::string("site.json : article mal formé"));
    }
    article.id = *id;
    article.date = *date;
    article.slug = *slug;
    article.title = *title;
    article.excerpt = text(a, "extrait").value_or("");
    // Without contenu, the content is the excerpt in one paragraph: excerpt "Bonjour" gives
    // "<p>Bonjour</p>\n".
    article.content = text(a, "contenu").value_or("<p>" + article.excerpt + "</p>\n");
    if (auto ids = a.find("categories"); ids != a.end() && ids->is_array()) {
      for (const Json& c : *ids) {
        // Category entries that are not unsigned integers are dropped one by one instead of
        // failing the article.
        if (c.is_number_unsigned()) article.categories.push_back(c.get<std::uint64_t>());
      }
    }
    if (auto it = a.find("image"); it != a.end() && it->is_object()) {
      auto file = text(*it, "fichier");
      // An image object without a fichier string fails the whole read; an image key of any other
      // JSON type is ignored and the article has no picture.
      if (!file) return std::unexpected(std::string("site.json : image sans fichier"));
      Image image{*file, integer(*it, "largeur"), integer(*it, "hauteur"), {}};
      if (auto sizes = it->find("tailles"); sizes != it->end() && sizes->is_object()) {
        for (const auto& [name, value] : sizes->items()) {
          // Size values that are not strings are skipped.
          if (value.is_string()) image.sizes.emplace_back(name, value.get<std::string>());
        }
      }
      article.image = std::move(image);
    }
    content.articles.push_back(std::move(article));
  }
  return content;
}

// Splits on commas and drops empty elements: "a,,b," gives {"a", "b"} and "" gives nothing. The
// loop runs while first ≤ size so the element after the last comma is read; first = last + 1 then
// passes the size and ends it. Spaces are not trimmed.
std::vector<std::string> list(std::string_view value) {
  std::vector<std::string> elements;
  for (std::size_t first = 0; first <= value.size();) {
    std::size_t last = value.find(',', first);
    if (last == std::string_view::npos) last = value.size();
    if (last > first) elements.emplace_back(value.substr(first, last - first));
    first = last + 1;
  }
  return elements;
}

// Gives one value for the name, or nullopt when the query lacks it.
std::optional<std::string> parameter(const std::multimap<std::string, std::string>& parameters, const std::string& name) {
  auto it = parameters.find(name);
  if (it == parameters.end()) return std::nullopt;
  return it->second;
}

// WordPress's JSON: \uXXXX for non-ASCII characters and "\/" for slashes. A
// slash only ever appears inside strings, so the replacement is safe.
std::string json_wordpress(const Json& value) {
  std::string raw = value.dump(-1, ' ', true, Json::error_handler_t::replace);
  std::string output;
  // Room for one added backslash per eight characters, a guess; the string grows beyond it if
  // needed.
  output.reserve(raw.size() + raw.size() / 8);
  for (char c : raw) {
    // Each '/' is preceded by a backslash: "a/b" becomes "a\/b".
    if (c == '/') output += '\\';
    output += c;
  }
  return output;
}

// Status and WordPress-escaped JSON body; the content type and headers stay at Reply's defaults.
Reply wordpress_reply(int status, const Json& body) {
  Reply response;
  response.status = status;
  response.body = json_wordpress(body);
  return response;
}

// WordPress's error shape, {"code", "message", "data"}: the payload's own keys, such as params,
// sit in data beside the added status.
Reply rest_error(int status, std::string_view code, std::string_view message, Json payload = Json::object()) {
  payload["status"] = status;
  return wordpress_reply(status, Json{{"code", code}, {"message", message}, {"data", payload}});
}

// Chosen by the file's ending, case-sensitive: "photo.PNG" gets application/octet-stream.
std::string image_type(std::string_view file) {
  auto last = [&](std::string_view e) { return file.size() >= e.size() && file.substr(file.size() - e.size()) == e; };
  if (last(".png")) return "image/png";
  if (last(".jpg") || last(".jpeg")) return "image/jpeg";
  if (last(".bmp")) return "image/bmp";
  if (last(".webp")) return "image/webp";
  if (last(".gif")) return "image/gif";
  return "application/octet-stream";
}

// Links use the query form of REST routes: base "B" and route "/wp/v2/posts" give
// "B/?rest_route=/wp/v2/posts".
std::string rest_route(std::string_view base, std::string_view route) {
  return std::string(base) + "/?rest_route=" + std::string(route);
}

// site_page also finds articles by comparing request paths with this string, so both must build it
// the same way.
std::string post_link(std::string_view base, const Article& article) {
  // /YYYY/MM/DD/slug/, WordPress's date permalinks.
  return std::string(base) + "/" + article.date.substr(0, 4) + "/" + article.date.substr(5, 2) + "/" +
         article.date.substr(8, 2) + "/" + article.slug + "/";
}

// The attachment object put under _embedded; the caller guarantees article.image is set, since it
// is dereferenced at once. Its id, 100000 plus the article id, is the same number post writes into
// featured_media and the wp:featuredmedia link, so article 7 gives media 100007 on both sides.
Json media(std::string_view base, const Article& article) {
  const Image& image = *article.image;
  const std::string address = std::string(base) + "/site/images/" + image.file;
  const std::string type = image_type(image.file);
  Json sizes = Json::object();
  // One entry of media_details.sizes; width and height go only on the main file, and only when
  // both are known, because named sizes carry no dimensions of their own.
  auto total = [&](const std::string& file) {
    Json t{{"file", file}};
    if (file == image.file && image.width && image.height) {
      t["width"] = *image.width;
      t["height"] = *image.height;
    }
    t["mime_type"] = image_type(file);
    t["source_url"] = std::string(base) + "/site/images/" + file;
    return t;
  };
  for (const auto& [name, file] : image.sizes) sizes[name] = total(file);
  // Written after the named sizes, so a size called "full" in site.json is replaced by the main
  // file.
  sizes["full"] = total(image.file);
  Json details = Json::object();
  if (image.width) details["width"] = *image.width;
  if (image.height) details["height"] = *image.height;
  details["file"] = image.file;
  details["sizes"] = sizes;
  details["image_meta"] = Json::object();
  const std::uint64_t id = 100000 + article.id;
  return Json{{"id", id},
              {"date", article.date},
              {"slug", image.file},
              {"type", "attachment"},
              {"link", post_link(base, article) + image.file + "/"},
              {"title", {{"rendered", image.file}}},
              {"author", 1},
              {"caption", {{"rendered", ""}}},
              {"alt_text", ""},
              {"media_type", "image"},
              {"mime_type", type},
              {"media_details", details},
              {"source_url", address},
              {"_links", {{"self", Json::array({{{"href", rest_route(base, "/wp/v2/media/" + std::to_string(id))}}})}}}};
}

// date also fills date_gmt, modified and modified_gmt, with no time zone shift. with_media adds
// the embedded picture.
Json post(std::string_view base, const Article& article, bool with_media) {
  Json links{{"self", Json::array({{{"href", rest_route(base, "/wp/v2/posts/" + std::to_string(article.id))}}})},
             {"collection", Json::array({{{"href", rest_route(base, "/wp/v2/posts")}}})}};
  if (article.image) {
    links["wp:featuredmedia"] = Json::array(
        {{{"embeddable", true}, {"href", rest_route(base, "/wp/v2/media/" + std::to_string(100000 + article.id))}}});
  }
  // The excerpt gets the read-more ending: "Bonjour" renders as "<p>Bonjour [&hellip;]</p>\n".
  // featured_media is 0 for an article without a picture.
  Json obj{{"id", article.id},
           {"date", article.date},
           {"date_gmt", article.date},
           {"guid", {{"rendered", std::string(base) + "/?p=" + std::to_string(article.id)}}},
           {"modified", article.date},
           {"modified_gmt", article.date},
           {"slug", article.slug},
           {"status", "publish"},
           {"type", "post"},
           {"link", post_link(base, article)},
           {"title", {{"rendered", article.title}}},
           {"content", {{"rendered", article.content}, {"protected", false}}},
           {"excerpt", {{"rendered", "<p>" + article.excerpt + " [&hellip;]</p>\n"}, {"protected", false}}},
           {"author", 1},
           {"featured_media", article.image ? 100000 + article.id : 0},
           {"sticky", false},
           {"format", "standard"},
           {"categories", article.categories},
           {"tags", Json::array()},
           {"_links", links}};
  // Embedded only when the request asked for it and the article has a picture.
  if (with_media && article.image) obj["_embedded"] = Json{{"wp:featuredmedia", Json::array({media(base, article)})}};
  return obj;
}

// `_fields` keeps the named top-level keys (a dotted name keeps its first part).
Json filter_by(const Json& obj, const std::optional<std::string>& fields) {
  if (!fields) return obj;
  std::set<std::string> kept;
  // "_fields=id,title.rendered" keeps id and the whole title object; a value of only commas keeps
  // nothing and gives {}.
  for (const std::string& field : list(*fields)) kept.insert(field.substr(0, field.find('.')));
  Json filter = Json::object();
  for (const auto& [key, value] : obj.items()) {
    if (kept.contains(key)) filter[key] = value;
  }
  return filter;
}

// Default 10. The value must be a whole decimal number from 1 to 100: "0", "101", "10a" and "-1"
// all give the 400 below.
std::expected<std::uint64_t, Reply> per_page(const std::multimap<std::string, std::string>& parameters) {
  auto value = parameter(parameters, "per_page");
  if (!value) return 10;
  std::uint64_t number = 0;
  auto [last, error] = std::from_chars(value->data(), value->data() + value->size(), number);
  if (error != std::errc() || last != value->data() + value->size() || number < 1 || number > 100) {
    return std::unexpected(rest_error(400, "rest_invalid_param", "Invalid parameter(s): per_page",
                                      Json{{"params", {{"per_page", "per_page must be between 1 (inclusive) and 100 (inclusive)"}}}}));
  }
  return number;
}

// Filters by slug, sorts by name and caps at per_page; only the first page is produced, so
// X-WP-TotalPages is 1 whenever anything matched.
Reply categories(const Content& content, std::string_view base, const std::multimap<std::string, std::string>& parameters) {
  auto number = per_page(parameters);
  if (!number) return number.error();
  std::optional<std::set<std::string>> slugs;
  if (auto value = parameter(parameters, "slug")) {
    auto elements = list(*value);
    // An empty slug= yields an empty set, which matches no category at all, unlike an absent slug
    // that matches every one.
    slugs.emplace(elements.begin(), elements.end());
  }
  std::vector<const Category*> picked;
  for (const Category& c : content.categories) {
    if (!slugs || slugs->contains(c.slug)) picked.push_back(&c);
  }
  // WordPress lists terms by name.
  std::ranges::stable_sort(picked, {}, [](const Category* c) { return c->name; });
  // The sort above compares names as bytes; stable, so equal names keep site.json's order.
  Json output = Json::array();
  const auto fields = parameter(parameters, "_fields");
  for (const Category* c : picked) {
    // The cap limits only the body; X-WP-Total below still counts every picked category.
    if (output.size() >= *number) break;
    // count is the number of articles, among all of them, that list this category's id.
    std::size_t post_count = std::ranges::count_if(content.articles, [&](const Article& a) {
      return std::ranges::find(a.categories, c->id) != a.categories.end();
    });
    Json obj{{"id", c->id},
             {"count", post_count},
             {"description", c->description},
             {"link", std::string(base) + "/category/" + c->slug + "/"},
             {"name", c->name},
             {"slug", c->slug},
             {"taxonomy", "category"},
             {"parent", 0},
             {"meta", Json::array()},
             {"_links", {{"self", Json::array({{{"href", rest_route(base, "/wp/v2/categories/" + std::to_string(c->id))}}})}}}};
    output.push_back(filter_by(obj, fields));
  }
  Reply response = wordpress_reply(200, output);
  response.headers.emplace_back("X-WP-Total", std::to_string(picked.size()));
  response.headers.emplace_back("X-WP-TotalPages", picked.empty() ? "0" : "1");
  return response;
}

// Filters by category, sorts newest first and returns the first per_page posts; the headers
// describe the whole filtered set.
Reply posts(const Content& content, std::string_view base, const std::multimap<std::string, std::string>& parameters) {
  auto number = per_page(parameters);
  if (!number) return number.error();
  std::optional<std::set<std::uint64_t>> wanted_ids;
  if (auto value = parameter(parameters, "categories")) {
    // Engaged even when the value yields no ids, so an empty categories= matches no post.
    wanted_ids.emplace();
    for (const std::string& element : list(*value)) {
      std::uint64_t id = 0;
      auto [last, error] = std::from_chars(element.data(), element.data() + element.size(), id);
      if (error != std::errc() || last != element.data() + element.size()) {
        return rest_error(400, "rest_invalid_param", "Invalid parameter(s): categories",
                          Json{{"params", {{"categories", "categories[0] is not of type integer."}}}});
      }
      wanted_ids->insert(id);
    }
  }
  bool with_media = false;
  if (auto embed = parameter(parameters, "_embed")) {
    auto names = list(*embed);
    // Embedding is on for an empty _embed, "1", "true", or a list that names wp:featuredmedia;
    // "_embed=author" leaves it off.
    with_media = embed->empty() || *embed == "1" || *embed == "true" || std::ranges::find(names, "wp:featuredmedia") != names.end();
  }
  std::vector<const Article*> chosen;
  for (const Article& a : content.articles) {
    // A post passes when any of its categories is among the wanted ids.
    bool keep = !wanted_ids || std::ranges::any_of(a.categories, [&](std::uint64_t c) { return wanted_ids->contains(c); });
    if (keep) chosen.push_back(&a);
  }
  // Comparing the date strings works because YYYY-MM-DDTHH:MM:SS sorts as text in time order; the
  // sort is stable, so equal dates keep file order.
  std::ranges::stable_sort(chosen, std::greater<>{}, [](const Article* a) { return a->date; });
  const auto fields = parameter(parameters, "_fields");
  Json output = Json::array();
  for (const Article* a : chosen) {
    if (output.size() >= *number) break;
    output.push_back(filter_by(post(base, *a, with_media), fields));
  }
  Reply response = wordpress_reply(200, output);
  response.headers.emplace_back("X-WP-Total", std::to_string(chosen.size()));
  // Rounds up: 25 posts at 10 per page give (25 + 9) / 10 = 3 pages, and none give 0.
  response.headers.emplace_back("X-WP-TotalPages", std::to_string((chosen.size() + *number - 1) / *number));
  return response;
}

Reply page_html(int status, std::string_view title, std::string_view body) {
  Reply response;
  response.status = status;
  response.type = "text/html; charset=utf-8";
  response.body = "<!doctype html>\n<html lang=\"fr\"><head><meta charset=\"utf-8\"><title>" + std::string(title) +
                  " &ndash; Velmora Online</title></head>\n<body>\n<h1>" + std::string(title) + "</h1>\n" +
                  std::string(body) + "\n<p><a href=\"/\">Velmora Online</a></p>\n</body></html>\n";
  return response;
}

}  // namespace

// An unreadable site.json gives a 500 carrying read_content's message. A missing rest_route
// becomes "/", which matches no route and gets the 404 below.
Reply site_rest(const fs::path& site_folder, std::string_view base,
                const std::multimap<std::string, std::string>& parameters) {
  auto content = read_content(site_folder);
  if (!content) return rest_error(500, "vmr_site_illisible", content.error());
  std::string route = parameter(parameters, "rest_route").value_or("/");
  while (route.size() > 1 && route.back() == '/') route.pop_back();
  // Trailing slashes were stripped just above, so "/wp/v2/posts/" reaches the same handler; a lone
  // "/" is kept.
  if (route == "/wp/v2/categories") return categories(*content, base, parameters);
  if (route == "/wp/v2/posts") return posts(*content, base, parameters);
  return rest_error(404, "rest_no_route", "No route was found matching the URL and request method.");
}

// "/" lists a link to every article; any other path shows the first article whose link equals base
// plus path. Here an unreadable site.json gives a 404 page, not a 500.
Reply site_page(const fs::path& site_folder, std::string_view base, std::string_view path) {
  auto content = read_content(site_folder);
  if (!content) return page_html(404, "Introuvable", "<p>Cette page n&rsquo;existe pas.</p>");
  if (path == "/") {
    std::string html_list = "<ul>\n";
    for (const Article& a : content->articles) {
      html_list += "<li><a href=\"" + post_link(base, a) + "\">" + a.title + "</a></li>\n";
    }
    return page_html(200, "Actualit&eacute;s", html_list + "</ul>");
  }
  for (const Article& a : content->articles) {
    // The path must end with a slash like the link, "/YYYY/MM/DD/slug/"; the same path without it
    // is not found.
    if (post_link(base, a) == std::string(base) + std::string(path)) return page_html(200, a.title, a.content);
  }
  return page_html(404, "Introuvable", "<p>Cette page n&rsquo;existe pas.</p>");
}

}  // namespace services_locaux::detail
