// The news task: cache, WordPress categories and posts, pictures.
#include <array>
#include <cerrno>
#include <fstream>
#include <mutex>

#include "actus/actus.hpp"
#include "commun/utf8.hpp"
#include "config/config.hpp"
#include "journal/journal.hpp"
#include "maintenance/maintenance.hpp"
#include "net/conditionnel.hpp"
#include "net/net.hpp"
#include "plateforme/plateforme.hpp"

namespace actus {

namespace {

using commun::Json;
using commun::fill;
using journal::log_line;

// The French update notes, the French news and the English patch notes; the categories query asks
// for all three slugs at once, and categories_for_language keeps a part of them.
constexpr std::array<std::string_view, 3> followed_slugs = {"notes-de-mise-a-jour", "actualites", "patch-notes"};

std::string as_text(const std::vector<unsigned char>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Runs overlap after a language change; their picture stores, cache writes and
// clean-ups of actus/ take turns so that one never undoes the other halfway.
std::mutex& cache_writers() {
  static auto* lock = new std::mutex;  // a run may outlive the program's statics
  return *lock;
}

// Null for a non-object or a missing key, so that chained lookups such as rendered and
// featured_source stop at the first gap without throwing.
const Json* member(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// WordPress gives title and excerpt as {"rendered": text}; any missing level or a non-string gives
// an empty string.
std::string rendered(const Json& post, const char* key) {
  const Json* outer = member(post, key);
  const Json* text = outer != nullptr ? member(*outer, "rendered") : nullptr;
  return text != nullptr && text->is_string() ? text->get<std::string>() : std::string();
}

// Follows media_details.sizes.<size>.source_url and gives it only when it is a string.
const Json* featured_source(const Json& media, const char* size) {
  const Json* details = member(media, "media_details");
  const Json* sizes = details != nullptr ? member(*details, "sizes") : nullptr;
  const Json* chosen = sizes != nullptr ? member(*sizes, size) : nullptr;
  const Json* url = chosen != nullptr ? member(*chosen, "source_url") : nullptr;
  return url != nullptr && url->is_string() ? url : nullptr;
}

// The first featured media decides: its "large" size, then "medium_large", then its own
// source_url. For example, a media with only a "medium_large" size gives that address; one with no
// string at any of the three gives none.
std::optional<std::string> picture_address(const Json& post) {
  const Json* embedded = member(post, "_embedded");
  const Json* media = embedded != nullptr ? member(*embedded, "wp:featuredmedia") : nullptr;
  if (media == nullptr || !media->is_array() || media->empty()) return std::nullopt;
  const Json& first = (*media)[0];
  const Json* url = featured_source(first, "large");
  if (url == nullptr) url = featured_source(first, "medium_large");
  if (url == nullptr) {
    url = member(first, "source_url");
    if (url != nullptr && !url->is_string()) url = nullptr;
  }
  if (url == nullptr) return std::nullopt;
  return url->get<std::string>();
}

// WordPress dates start with YYYY-MM-DD, so the first ten bytes are kept; a shorter or non-string
// date gives an empty date.
std::string post_date(const Json& post) {
  const Json* date = member(post, "date");
  if (date == nullptr || !date->is_string()) return {};
  const std::string& text = date->get_ref<const std::string&>();
  if (text.size() < 10) return {};
  // The tenth byte must end a character.
  if (text.size() > 10 && (static_cast<unsigned char>(text[10]) & 0xC0) == 0x80) return {};
  return text.substr(0, 10);
}

// Refuses text that is not UTF-8 before parsing, and any top-level value but an array; `what`
// names the list in the French error text.
std::expected<Json, std::string> read_json_list(std::string_view body, std::string_view what) {
  if (!commun::is_valid_utf8(body)) return std::unexpected(fill("{} : pas de l'UTF-8", what));
  // Website answers are read as JSON, without the launcher's own record rules.
  auto parsed = commun::parse_json_reporting_repeats(body);
  if (!parsed) return std::unexpected(fill("{} illisibles : {}", what, parsed.error()));
  if (!parsed->value.is_array()) return std::unexpected(fill("{} : liste attendue", what));
  return std::move(parsed->value);
}

// Two requests in order: the categories answer gives the ids that the posts query then asks for.
// The first failure, of a fetch or of reading, is returned as its text and no further request is
// made.
std::expected<std::vector<Article>, std::string> fetch_articles(net::HttpClient& client, const NewsSite& site,
                                                                commun::Langue language, net::ConditionalCache& held) {
  const std::string category_query = fill("slug={},{},{}&_fields=id,slug,name", followed_slugs[0],
                                          followed_slugs[1], followed_slugs[2]);
  // The answers are kept with their validators: asked again (a language
  // switched back, a later start), an unchanged answer comes back as a 304.
  auto body = fetch_news_resource(client, rest_address(site, "categories", category_query), answer_limit, site, &held);
  if (!body) return std::unexpected(body.error());
  auto categories = read_categories(as_text(*body));
  if (!categories) return std::unexpected(categories.error());
  auto kept = categories_for_language(std::move(*categories), language);
  if (!kept) return std::unexpected(kept.error());
  body = fetch_news_resource(client, rest_address(site, "posts", posts_query(*kept)), answer_limit, site, &held);
  if (!body) return std::unexpected(body.error());
  auto posts = read_posts(as_text(*body));
  if (!posts) return std::unexpected(posts.error());
  return articles_from_posts(*posts, *kept, language, site);
}

// Written as <id>.tmp then renamed to <id>.img, each article with its own temporary name.
std::expected<void, std::string> store_picture(const fs::path& data_folder, std::uint64_t id,
                                               const std::vector<unsigned char>& bytes) {
  const std::string name = std::to_string(id);
  return write_in_news_folder(data_folder, name + ".tmp", name + ".img",
                              std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

void remove_stale_pictures(const fs::path& data_folder, const std::vector<Article>& articles) {
  std::error_code error;
  for (fs::directory_iterator it(data_folder / "actus", error), end; !error && it != end; it.increment(error)) {
    const std::string name = plateforme::path_to_utf8(it->path().filename());
    if (!name.ends_with(".img")) continue;
    // An article that no longer has a picture keeps no file either, so that
    // the next start does not show the one it had.
    bool listed = false;
    for (const Article& a : articles) {
      if (a.image && name == std::to_string(a.id) + ".img") listed = true;
    }
    std::error_code ignored;
    if (!listed) fs::remove(it->path(), ignored);
  }
}

}  // namespace

std::string rest_prefix(const NewsSite& site) { return fill("{}/?rest_route=/wp/v2/", site.base); }

std::string rest_address(const NewsSite& site, std::string_view route, std::string_view query) {
  return fill("{}{}&{}", rest_prefix(site), route, query);
}

// The lambda holds its own copy of site, so the client can use it after this call returns.
net::HttpClient make_news_client(const NewsSite& site) {
  net::ClientProfile profile = net::website_profile();
  // What is read must come from the site itself, redirects included.
  profile.redirect_allowed = [site](std::string_view address) { return is_news_link(address, site); };
  // Development only: the local stand-in of the website speaks plain http on
  // localhost. check_address accepts http for nothing else.
  if (site.overridden && commun::starts_with_ascii_ci(site.base, "http://") && !config::check_address(site.base)) {
    profile.https_only = false;
  }
  return net::HttpClient(profile);
}

// The address is checked against the site before any request. Without a cache, a ConditionalCache
// built for this call alone is passed, so nothing held elsewhere is sent or kept. A read failure
// gives "lecture : …", any other kind "requête : …".
std::expected<std::vector<unsigned char>, std::string> fetch_news_resource(net::HttpClient& client,
                                                                           std::string_view address,
                                                                           std::size_t limit, const NewsSite& site,
                                                                           net::ConditionalCache* cache) {
  if (!is_news_link(address, site)) return std::unexpected(std::string("adresse refusée"));
  net::ConditionalCache nothing_held(false);
  auto fetched = net::fetch_with_validators(client, net::get_request(std::string(address)), limit, false,
                                            cache != nullptr ? *cache : nothing_held);
  if (!fetched) {
    if (fetched.error().kind == net::FetchFailure::Kind::read) {
      return std::unexpected(fill("lecture : {}", fetched.error().text));
    }
    return std::unexpected(fill("requête : {}", fetched.error().text));
  }
  return std::vector<unsigned char>(fetched->body.begin(), fetched->body.end());
}

// Elements missing an id, a slug or a name of the right type are skipped rather than failing the
// list; names go through clean_news_html.
std::expected<std::vector<Category>, std::string> read_categories(std::string_view body) {
  auto list = read_json_list(body, "catégories");
  if (!list) return std::unexpected(list.error());
  std::vector<Category> out;
  for (const Json& element : *list) {
    const Json* id = member(element, "id");
    const Json* slug = member(element, "slug");
    const Json* name = member(element, "name");
    if (id == nullptr || !commun::is_u64(*id) || slug == nullptr || !slug->is_string() || name == nullptr ||
        !name->is_string()) {
      continue;
    }
    out.push_back({id->get<std::uint64_t>(), slug->get<std::string>(), clean_news_html(name->get<std::string>())});
  }
  return out;
}

// English readers get only patch-notes when the site has that category; otherwise every category
// but patch-notes is kept. For example, en with patch-notes present keeps just it, while en
// without it, or fr, keeps the others and drops patch-notes.
std::expected<std::vector<Category>, std::string> categories_for_language(std::vector<Category> categories,
                                                                          commun::Langue language) {
  bool english_notes = false;
  for (const Category& c : categories) {
    if (c.slug == "patch-notes") english_notes = true;
  }
  const bool only_english = language == commun::Langue::en && english_notes;
  std::vector<Category> kept;
  for (Category& c : categories) {
    if ((c.slug == "patch-notes") == only_english) kept.push_back(std::move(c));
  }
  if (kept.empty()) return std::unexpected(std::string("aucune des catégories n'existe sur le site"));
  return kept;
}

// Category ids joined with commas, at most max_articles posts, featured media embedded: categories
// 3 and 7 give "categories=3,7&per_page=4&_embed=wp:featuredmedia&…".
std::string posts_query(const std::vector<Category>& categories) {
  std::string ids;
  for (const Category& c : categories) {
    if (!ids.empty()) ids += ',';
    ids += std::to_string(c.id);
  }
  return fill("categories={}&per_page={}&_embed=wp:featuredmedia&_fields=id,date,link,title,excerpt,categories,_links,"
              "_embedded",
              ids, max_articles);
}

std::expected<Json, std::string> read_posts(std::string_view body) { return read_json_list(body, "articles"); }

std::vector<Article> articles_from_posts(const Json& posts, const std::vector<Category>& categories,
                                         commun::Langue language, const NewsSite& site) {
  std::vector<Article> out;
  std::size_t seen = 0;
  for (const Json& post : posts) {
    // seen counts each post before its checks, so a skipped post still uses one of the four
    // places: with a bad second post, at most three articles come out.
    if (seen++ == max_articles) break;
    const Json* id = member(post, "id");
    const Json* link = member(post, "link");
    if (id == nullptr || !commun::is_u64(*id) || link == nullptr || !link->is_string() ||
        !is_news_link(link->get_ref<const std::string&>(), site)) {
      continue;
    }
    Article a;
    a.id = id->get<std::uint64_t>();
    a.lien = link->get<std::string>();
    // Titles are cut to 120 and excerpts to 160 by maintenance::shorten_text after cleaning; a
    // title empty after cleaning drops the post.
    a.titre = maintenance::shorten_text(clean_news_html(rendered(post, "title")), 120);
    if (a.titre.empty()) continue;

    std::vector<std::uint64_t> ids;
    if (const Json* list = member(post, "categories"); list != nullptr && list->is_array()) {
      for (const Json& value : *list) {
        // The category ids are read up to the first value that fails commun::is_u64.
        if (!commun::is_u64(value)) break;
        ids.push_back(value.get<std::uint64_t>());
      }
    }
    // Finds the kept category with this slug that the post lists; a category that was not kept
    // never matches.
    auto find_kept = [&](std::string_view slug) -> const Category* {
      for (const Category& c : categories) {
        if (c.slug != slug) continue;
        for (std::uint64_t i : ids) {
          if (i == c.id) return &c;
        }
      }
      return nullptr;
    };
    // Notes win over news: a post in both notes-de-mise-a-jour and actualites takes the notes name
    // and estNote is set. A post in none of the kept categories gets a generic label in the
    // reading language.
    const Category* notes = find_kept("notes-de-mise-a-jour");
    if (notes == nullptr) notes = find_kept("patch-notes");
    if (notes != nullptr) {
      a.categorie = notes->name;
      a.estNote = true;
    } else if (const Category* news = find_kept("actualites")) {
      a.categorie = news->name;
    } else {
      a.categorie = language == commun::Langue::fr ? "Actualité" : "News";
    }

    a.extrait = maintenance::shorten_text(clean_news_html(rendered(post, "excerpt")), 160);
    a.date = post_date(post);
    // The picture address is kept only when it also lies on the site, since fetch_news_resource
    // would refuse it anyway.
    if (auto picture = picture_address(post); picture && is_news_link(*picture, site)) a.image = std::move(*picture);
    out.push_back(std::move(a));
  }
  return out;
}

void run_news_task(fs::path data_folder, commun::Langue language, NewsSite site, commun::Sender<NewsEvent> sender,
                   commun::RepaintHandle repaint, net::ConditionalCache* held) {
  // A superseded run is no longer heard but still finishes its cache.
  auto send = [&](NewsEvent event) {
    sender.send(std::move(event));
    repaint.request_repaint();
  };

  std::vector<Article> cached;
  // Articles whose link is not on the current site are dropped, and only the first four that pass
  // are kept.
  for (Article& a : read_news_cache(data_folder)) {
    if (cached.size() == max_articles) break;
    if (is_news_link(a.lien, site)) cached.push_back(std::move(a));
  }
  if (!cached.empty()) {
    // Cached articles go out first, marked not fresh, so the list shows before the network
    // answers; their stored pictures follow.
    send(ArticleList{cached, false});
    for (const Article& a : cached) {
      auto bytes = read_cached_picture(data_folder, a.id);
      if (!bytes) continue;
      if (auto picture = decode_news_picture(*bytes)) send(NewsPicture{a.id, std::move(*picture)});
    }
  }

  net::ConditionalCache& answers = held != nullptr ? *held : net::process_conditional_cache();
  // Restoring before the first request lets the categories and posts queries carry the saved
  // validators; kept_answers is the file's text for the comparison at the end.
  const std::optional<std::string> kept_answers = restore_held_answers(data_folder, site, answers);
  net::HttpClient client = make_news_client(site);
  auto fresh = fetch_articles(client, site, language, answers);
  // On failure nothing on disk is changed by this run: cache, pictures and answers file stay, and
  // the cached list already sent remains shown.
  if (!fresh) {
    log_line(fill("actualités non lues : {}", fresh.error()));
    send(NewsFailure{});
    return;
  }
  // An empty fresh list does not replace a non-empty cache; with no cached articles, the empty
  // list is sent and written.
  if (fresh->empty() && !cached.empty()) {
    log_line("actualités : aucun article dans les catégories suivies");
    return;
  }
  send(ArticleList{*fresh, true});

  // Held from here to the end, over picture writes, the cache write, the removal of old pictures
  // and the answers file.
  std::lock_guard writers(cache_writers());
  for (const Article& a : *fresh) {
    if (!a.image) continue;
    const Article* before = nullptr;
    // A cached article with the same id and the same picture address lets the stored file be read
    // back instead of downloaded.
    for (const Article& c : cached) {
      if (c.id == a.id && c.image == a.image) before = &c;
    }
    std::optional<std::vector<unsigned char>> bytes;
    if (before != nullptr) bytes = read_cached_picture(data_folder, a.id);
    // Only a picture not taken from the cache is written, and only then can an old file under this
    // id be removed.
    const bool store = before == nullptr;
    // The cache will name the new address: a file still holding the picture
    // of the old one must not be shown for it at the next start.
    auto forget_old_picture = [&] {
      std::error_code ignored;
      if (store) fs::remove(data_folder / "actus" / (std::to_string(a.id) + ".img"), ignored);
    };
    if (!bytes) {
      // No cache is passed here, so pictures are fetched without validators and nothing is held
      // for them.
      auto downloaded = fetch_news_resource(client, *a.image, picture_limit, site);
      if (!downloaded) {
        log_line(fill("image de l'article {} non lue : {}", a.id, downloaded.error()));
        forget_old_picture();
        continue;
      }
      bytes = std::move(*downloaded);
    }
    // A picture that does not decode is neither stored nor sent.
    auto picture = decode_news_picture(*bytes);
    if (!picture) {
      forget_old_picture();
      continue;
    }
    if (store) {
      if (auto stored = store_picture(data_folder, a.id, *bytes); !stored) {
        log_line(fill("image de l'article {} non gardée : {}", a.id, stored.error()));
        forget_old_picture();
      }
    }
    send(NewsPicture{a.id, std::move(*picture)});
  }

  // If the cache cannot be written, the run stops before removing pictures or writing the answers
  // file.
  if (auto written = write_news_cache(data_folder, *fresh); !written) {
    log_line(fill("cache des actualités non enregistré : {}", written.error()));
    return;
  }
  // Removal comes after the new cache is written, so the pictures it names are the ones kept.
  remove_stale_pictures(data_folder, *fresh);
  if (auto written = write_held_answers(data_folder, site, answers, kept_answers); !written) {
    log_line(fill("réponses du site non enregistrées : {}", written.error()));
  }
}

}  // namespace actus
