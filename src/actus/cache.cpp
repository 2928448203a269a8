// The news cache: actus/actus.json and the pictures actus/<id>.img.
#include <cerrno>
#include <fstream>
#include <iterator>

#include "actus/actus.hpp"
#include "commun/utf8.hpp"
#include "plateforme/plateforme.hpp"

namespace actus {

namespace {

using commun::Json;

// Reads a whole file of at most `limit` bytes; none when larger or unreadable.
std::optional<std::string> read_small_file(const fs::path& path, std::size_t limit) {
  std::error_code error;
  const auto size = fs::file_size(path, error);
  if (error || size > limit) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string content;
  content.resize(static_cast<std::size_t>(size));
  in.read(content.data(), static_cast<std::streamsize>(content.size()));
  if (in.gcount() != static_cast<std::streamsize>(content.size())) return std::nullopt;
  // A file that grew meanwhile is taken as over the limit.
  if (in.peek() != std::ifstream::traits_type::eof()) return std::nullopt;
  return content;
}

std::optional<std::string> required_string(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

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
  if (note == object.end() || !note->is_boolean()) return std::nullopt;
  a.estNote = note->get<bool>();
  auto image = commun::string_or_null(object, "image");
  if (!image) return std::nullopt;
  a.image = std::move(*image);
  return a;
}

}  // namespace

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

std::vector<Article> read_news_cache(const fs::path& data_folder) {
  auto text = read_small_file(data_folder / "actus" / "actus.json", answer_limit);
  if (!text || !commun::is_valid_utf8(*text)) return {};
  return parse_news_cache(*text);
}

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

std::expected<void, std::string> write_news_cache(const fs::path& data_folder, const std::vector<Article>& articles) {
  const fs::path folder = data_folder / "actus";
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) return std::unexpected(error.message());
  std::string text;
  try {
    text = news_cache_text(articles);
  } catch (const std::exception& e) {  // the JSON writer throws on invalid UTF-8
    return std::unexpected(std::string(e.what()));
  }
  const fs::path temporary = folder / "actus.tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) return std::unexpected(std::error_code(errno ? errno : EIO, std::generic_category()).message());
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    if (!out) return std::unexpected(std::error_code(errno ? errno : EIO, std::generic_category()).message());
  }
  if (auto renamed = plateforme::rename_replacing(temporary, folder / "actus.json")) {
    fs::remove(temporary, error);
    return std::unexpected(renamed.message());
  }
  return {};
}

std::optional<std::vector<unsigned char>> read_cached_picture(const fs::path& data_folder, std::uint64_t id) {
  auto bytes = read_small_file(data_folder / "actus" / (std::to_string(id) + ".img"), picture_limit);
  if (!bytes) return std::nullopt;
  return std::vector<unsigned char>(bytes->begin(), bytes->end());
}

}  // namespace actus
