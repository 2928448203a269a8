// The news cache: actus/actus.json, the pictures actus/<id>.img, and the
// website's answers behind them, actus/reponses.json.
#include <cerrno>
#include <fstream>
#include <iterator>

#include "actus/actus.hpp"
#include "commun/utf8.hpp"
#include "net/conditionnel.hpp"
#include "plateforme/plateforme.hpp"

namespace actus {

namespace {

using commun::Json;

// Reads a whole file of at most `limit` bytes; none when larger or unreadable.
std::optional<std::string> read_small_file(const fs::path& path, std::size_t limit) {
  // The size comes from the file system before opening, so a file over `limit` is refused without
  // being read; a missing file sets `error` and also gives none.
  std::error_code error;
  const auto size = fs::file_size(path, error);
  if (error || size > limit) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string content;
  // The buffer takes the size found above; a file that shrank meanwhile gives a short read and
  // none.
  content.resize(static_cast<std::size_t>(size));
  in.read(content.data(), static_cast<std::streamsize>(content.size()));
  if (in.gcount() != static_cast<std::streamsize>(content.size())) return std::nullopt;
  // A file that grew meanwhile is taken as over the limit.
  if (in.peek() != std::ifstream::traits_type::eof()) return std::nullopt;
  return content;
}

// The categories and a posts query per language: a few answers, each at most
// answer_limit.
constexpr std::size_t most_held_answers = 4;
// 4 × 512 KiB, so 2 MiB: it bounds the whole text of actus/reponses.json, keys and escapes
// included, both when the file is read and again in parse_held_answers.
constexpr std::size_t held_answers_limit = 4 * answer_limit;

// An empty string counts as present; a missing key, or a number, null or object in its place,
// gives none.
std::optional<std::string> required_string(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Every field must be present with its exact type, and any lapse refuses the article; no default
// is filled in, so parse_news_cache drops the whole file rather than show a half article.
std::optional<Article> article_from_cache(const Json& object) {
  if (!object.is_object()) return std::nullopt;
  Article a;
  auto id = object.find("id");
  if (id == object.end() || !commun::is_u64(*id)) return std::nullopt;
  a.id = id->get<std::uint64_t>();
  auto titre = required_string(object, "titre");
  auto extrait = required_string(object, "extrait");
  auto date = required_string(object, "date");
  auto lien = required_string(object, "lien");
  auto categorie = required_string(object, "categorie");
  if (!titre || !extrait || !date || !lien || !categorie) return std::nullopt;
  a.titre = std::move(*titre);
  a.extrait = std::move(*extrait);
  a.date = std::move(*date);
  a.lien = std::move(*lien);
  a.categorie = std::move(*categorie);
  auto note = object.find("estNote");
  // estNote must be a JSON boolean; a 0, a 1 or a quoted "true" refuses the article.
  if (note == object.end() || !note->is_boolean()) return std::nullopt;
  a.estNote = note->get<bool>();
  auto image = commun::string_or_null(object, "image");
  if (!image) return std::nullopt;
  a.image = std::move(*image);
  return a;
}

}  // namespace

// The strict parser reads the cache that news_cache_text writes; the top level must be an object
// whose "actus" is an array. An empty array and a defective file both give an empty list, so
// callers cannot tell them apart.
std::vector<Article> parse_news_cache(std::string_view text) {
  auto parsed = commun::parse_json_strict(text);
  if (!parsed || !parsed->is_object()) return {};
  auto list = parsed->find("actus");
  if (list == parsed->end() || !list->is_array()) return {};
  std::vector<Article> out;
  for (const Json& element : *list) {
    auto article = article_from_cache(element);
    if (!article) return {};  // one bad article spoils the whole cache
    out.push_back(std::move(*article));
  }
  return out;
}

// The 512 KiB cap and the UTF-8 check come before any parsing; a missing file reads as an empty
// list, like a bad one.
std::vector<Article> read_news_cache(const fs::path& data_folder) {
  auto text = read_small_file(data_folder / "actus" / "actus.json", answer_limit);
  if (!text || !commun::is_valid_utf8(*text)) return {};
  return parse_news_cache(*text);
}

// Articles without a picture get no "image" key at all. json_indented throws on text that is not
// UTF-8, which is why write_news_cache catches around this call.
std::string news_cache_text(const std::vector<Article>& articles) {
  Json list = Json::array();
  for (const Article& a : articles) {
    Json o = Json::object();
    o["id"] = a.id;
    o["titre"] = a.titre;
    o["extrait"] = a.extrait;
    o["date"] = a.date;
    o["lien"] = a.lien;
    o["categorie"] = a.categorie;
    o["estNote"] = a.estNote;
    if (a.image) o["image"] = *a.image;
    list.push_back(std::move(o));
  }
  Json doc = Json::object();
  doc["actus"] = std::move(list);
  return commun::json_indented(doc);
}

// The bytes go to a temporary file in actus/ that is then renamed over the final name, so the
// final name is only replaced once the bytes are fully written and the file closed.
std::expected<void, std::string> write_in_news_folder(const fs::path& data_folder, std::string_view temporary_name,
                                                      std::string_view name, std::string_view bytes) {
  const fs::path folder = data_folder / "actus";
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) return std::unexpected(error.message());
  const fs::path temporary = folder / temporary_name;
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    // A failed stream need not set errno; EIO is used when it is zero.
    if (!out) return std::unexpected(std::error_code(errno ? errno : EIO, std::generic_category()).message());
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing before the check lets a failed flush of the last bytes show as an error too.
    out.close();
    if (!out) return std::unexpected(std::error_code(errno ? errno : EIO, std::generic_category()).message());
  }
  // rename_replacing gives an error code that is true on failure; the temporary file is then
  // removed and the removal's own error ignored.
  if (auto renamed = plateforme::rename_replacing(temporary, folder / name)) {
    fs::remove(temporary, error);
    return std::unexpected(renamed.message());
  }
  return {};
}

std::expected<void, std::string> write_news_cache(const fs::path& data_folder, const std::vector<Article>& articles) {
  std::string text;
  try {
    text = news_cache_text(articles);
  } catch (const std::exception& e) {  // the JSON writer throws on invalid UTF-8
    return std::unexpected(std::string(e.what()));
  }
  return write_in_news_folder(data_folder, "actus.tmp", "actus.json", text);
}

// Any defect refuses the whole file (an empty list): over 2 MiB, not UTF-8, not an object with a
// "reponses" array of at most four entries, or an entry missing a string field, holding a body
// over 512 KiB or without a usable validator. Only an entry whose address is not under this site's
// prefix is skipped alone.
std::vector<std::pair<std::string, net::HeldAnswer>> parse_held_answers(std::string_view text, const NewsSite& site) {
  if (text.size() > held_answers_limit || !commun::is_valid_utf8(text)) return {};
  auto parsed = commun::parse_json_reporting_repeats(text);
  if (!parsed || !parsed->value.is_object()) return {};
  auto list = parsed->value.find("reponses");
  if (list == parsed->value.end() || !list->is_array() || list->size() > most_held_answers) return {};
  std::vector<std::pair<std::string, net::HeldAnswer>> answers;
  const std::string prefix = rest_prefix(site);
  for (const Json& entry : *list) {
    if (!entry.is_object()) return {};
    auto address = required_string(entry, "adresse");
    auto etag = required_string(entry, "etag");
    auto last_modified = required_string(entry, "lastModified");
    auto body = required_string(entry, "corps");
    if (!address || !etag || !last_modified || !body || body->size() > answer_limit) return {};
    // With neither validator there is nothing to ask conditionally, so such an entry counts as a
    // defect.
    if (etag->empty() && last_modified->empty()) return {};
    if ((!etag->empty() && !net::is_usable_validator(*etag)) ||
        (!last_modified->empty() && !net::is_usable_validator(*last_modified))) {
      return {};
    }
    // Answers of another site (an override since) are not this one's.
    if (!address->starts_with(prefix)) continue;
    answers.emplace_back(std::move(*address), net::HeldAnswer{std::move(*etag), std::move(*last_modified), std::move(*body)});
  }
  return answers;
}

// Entries whose address the cache already holds are left alone, so answers fetched in this process
// win over the file. The text is returned even when no entry was usable, for write_held_answers to
// compare against.
std::optional<std::string> restore_held_answers(const fs::path& data_folder, const NewsSite& site,
                                                net::ConditionalCache& held) {
  auto text = read_small_file(data_folder / "actus" / "reponses.json", held_answers_limit);
  if (!text) return std::nullopt;
  for (auto& [address, answer] : parse_held_answers(*text, site)) {
    if (!held.find(address)) held.keep(address, std::move(answer));
  }
  return text;
}

// Only answers under this site's API prefix are written, the first four that are UTF-8 and within
// 512 KiB. When the rebuilt text equals the file read at restore, nothing is written; when no file
// was read (kept is none) the text is always written.
std::expected<void, std::string> write_held_answers(const fs::path& data_folder, const NewsSite& site,
                                                    const net::ConditionalCache& held,
                                                    const std::optional<std::string>& kept) {
  Json list = Json::array();
  for (const auto& [address, answer] : held.held_under(rest_prefix(site))) {
    // Kept as text: the answers are JSON, and a body that is not text is not read back.
    if (list.size() == most_held_answers || !commun::is_valid_utf8(answer.body) || answer.body.size() > answer_limit) {
      continue;
    }
    Json o = Json::object();
    o["adresse"] = address;
    o["etag"] = answer.etag;
    o["lastModified"] = answer.last_modified;
    o["corps"] = answer.body;
    list.push_back(std::move(o));
  }
  Json doc = Json::object();
  doc["reponses"] = std::move(list);
  std::string text;
  try {
    text = commun::json_indented(doc);
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  if (text == kept) return {};
  return write_in_news_folder(data_folder, "reponses.tmp", "reponses.json", text);
}

// Pictures are read back up to 3 MiB, the same limit as a download; a larger file gives none, and
// run_news_task then downloads the picture again.
std::optional<std::vector<unsigned char>> read_cached_picture(const fs::path& data_folder, std::uint64_t id) {
  auto bytes = read_small_file(data_folder / "actus" / (std::to_string(id) + ".img"), picture_limit);
  if (!bytes) return std::nullopt;
  return std::vector<unsigned char>(bytes->begin(), bytes->end());
}

}  // namespace actus
