#pragma once
// The news feed: WordPress categories and posts turned into at most four
// articles, a cache in the data folder, and the articles' pictures.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "actus/images.hpp"
#include "actus/nettoyage.hpp"
#include "commun/canal.hpp"
#include "commun/json.hpp"
#include "commun/langue.hpp"
#include "commun/repeindre.hpp"

namespace net {
class HttpClient;
class ConditionalCache;
struct HeldAnswer;
}

namespace actus {

namespace fs = std::filesystem;

struct Article {
  std::uint64_t id = 0;
  std::string titre;
  std::string extrait;
  std::string date;  // YYYY-MM-DD or empty
  std::string lien;
  std::string categorie;
  bool estNote = false;
  std::optional<std::string> image;
  bool operator==(const Article&) const = default;
};

inline constexpr std::size_t max_articles = 4;
inline constexpr std::size_t answer_limit = 512 * 1024;        // API answers and the cache file
inline constexpr std::size_t picture_limit = 3 * 1024 * 1024;  // picture bytes, downloaded or cached

// ---- Reports on the news channel ------------------------------------------------

struct ArticleList {
  std::vector<Article> articles;
  bool fresh = false;  // false: from the cache
};
struct NewsPicture {
  std::uint64_t id = 0;
  DecodedPicture picture;
};
struct NewsFailure {};

using NewsEvent = std::variant<ArticleList, NewsPicture, NewsFailure>;

// ---- The cache ------------------------------------------------------------------

// actus/actus.json: a file over 512 KiB or with any defect reads as empty.
std::vector<Article> read_news_cache(const fs::path& data_folder);
std::vector<Article> parse_news_cache(std::string_view text);
std::string news_cache_text(const std::vector<Article>& articles);
// Writes through actus/actus.tmp and a rename; the error is the system's text.
std::expected<void, std::string> write_news_cache(const fs::path& data_folder, const std::vector<Article>& articles);
// Writes actus/<name> through actus/<temporary_name> and a rename; the error
// is the system's text.
std::expected<void, std::string> write_in_news_folder(const fs::path& data_folder, std::string_view temporary_name,
                                                      std::string_view name, std::string_view bytes);
// Bytes of actus/<id>.img, none when missing, unreadable or over 3 MiB.
std::optional<std::vector<unsigned char>> read_cached_picture(const fs::path& data_folder, std::uint64_t id);
// actus/reponses.json: the website's answers behind the cache with their
// validators, so that the next start asks conditionally and an unchanged
// answer costs a 304. Only addresses of the site's API are read or written;
// a file with any defect is ignored, and nothing already held is replaced.
// restore_held_answers gives back the file's text, so that an unchanged set
// of answers is not written again.
std::optional<std::string> restore_held_answers(const fs::path& data_folder, const NewsSite& site,
                                                net::ConditionalCache& held);
std::vector<std::pair<std::string, net::HeldAnswer>> parse_held_answers(std::string_view text, const NewsSite& site);
std::expected<void, std::string> write_held_answers(const fs::path& data_folder, const NewsSite& site,
                                                    const net::ConditionalCache& held,
                                                    const std::optional<std::string>& kept);

// ---- The website ----------------------------------------------------------------

// "{base}/?rest_route=/wp/v2/{route}&{query}"
std::string rest_address(const NewsSite& site, std::string_view route, std::string_view query);
// What every address of the site's API starts with: "{base}/?rest_route=/wp/v2/".
std::string rest_prefix(const NewsSite& site);

// The client the news task uses: https only, except towards a development
// override on an http localhost address.
net::HttpClient make_news_client(const NewsSite& site);

// The body of a website address, at most `limit` bytes; the error text is
// "adresse refusée", "requête : …" or "lecture : …". With a cache, the
// validators it holds are sent and a 304 gives the held body.
std::expected<std::vector<unsigned char>, std::string> fetch_news_resource(net::HttpClient& client,
                                                                           std::string_view address,
                                                                           std::size_t limit, const NewsSite& site,
                                                                           net::ConditionalCache* cache = nullptr);

// The followed categories, as read from the categories answer.
struct Category {
  std::uint64_t id = 0;
  std::string slug;
  std::string name;  // cleaned
};
std::expected<std::vector<Category>, std::string> read_categories(std::string_view body);
// Those the language follows; an error when none is left.
std::expected<std::vector<Category>, std::string> categories_for_language(std::vector<Category> categories,
                                                                          commun::Langue language);
std::string posts_query(const std::vector<Category>& categories);
std::expected<commun::Json, std::string> read_posts(std::string_view body);
// Articles from the first four posts; skipped posts are not replaced.
std::vector<Article> articles_from_posts(const commun::Json& posts, const std::vector<Category>& categories,
                                         commun::Langue language, const NewsSite& site);

// ---- The news task ---------------------------------------------------------------

// One run: cached articles first, then the website, then the pictures and the
// cache. Every report is followed by a repaint request.
// `held`: the validators and answers to use; none is the launcher's own.
void run_news_task(fs::path data_folder, commun::Langue language, NewsSite site, commun::Sender<NewsEvent> sender,
                   commun::RepaintHandle repaint, net::ConditionalCache* held = nullptr);

}  // namespace actus
