/*
 * Serves files below a root folder over HTTP for the local services. A relative path is checked
 * and resolved to a regular file under the root, and serve_file then builds a Reply that names the
 * file and a byte span. One byte range is answered with 206 and Content-Range, an unsatisfiable
 * one with 416, and anything else with the whole file. A Rule, when given, can force 416, ignore
 * ranges or announce a shifted Content-Range.
 */
#include <algorithm>
#include <charconv>

#include "interne.hpp"
#include "plateforme/plateforme.hpp"

namespace services_locaux::detail {

namespace {

// The extension is compared in lower case, so "PHOTO.JPG" is image/jpeg; an unknown or missing
// extension gives application/octet-stream.
std::string file_type(const fs::path& path) {
  std::string extension = plateforme::path_to_utf8(path.extension());
  std::ranges::transform(extension, extension.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (extension == ".json") return "application/json; charset=utf-8";
  if (extension == ".zip") return "application/zip";
  if (extension == ".png") return "image/png";
  if (extension == ".jpg" || extension == ".jpeg") return "image/jpeg";
  if (extension == ".bmp") return "image/bmp";
  if (extension == ".webp") return "image/webp";
  if (extension == ".gif") return "image/gif";
  if (extension == ".txt" || extension == ".sig") return "text/plain; charset=utf-8";
  return "application/octet-stream";
}

// Accepts digits only, so "+5", "-1" or " 5" give nothing, as does any value above 2^64 − 1, which
// from_chars reports as out of range.
std::optional<std::uint64_t> number(std::string_view text) {
  if (text.empty() || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  std::uint64_t value = 0;
  auto [last, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || last != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string_view without_spaces(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// ignored sends the whole file, outside_file answers 416, and valid carries an inclusive span
// already clamped to the file.
struct ByteRange {
  enum class Kind { ignored, outside_file, valid } kind = Kind::ignored;
  std::uint64_t first = 0;
  std::uint64_t last = 0;  // included
};

// One range of the `bytes` unit. A header that does not read, or asks for
// several ranges, is ignored (the whole file is sent), as HTTP allows.
ByteRange parse_range(std::string_view header, std::uint64_t total) {
  using Kind = ByteRange::Kind;
  header = without_spaces(header);
  if (header.size() < 6) return {};
  std::string unit(header.substr(0, 6));
  std::ranges::transform(unit, unit.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (unit != "bytes=") return {};
  std::string_view byte_range = without_spaces(header.substr(6));
  // Several ranges, or a range without a dash, fall back to the whole file.
  if (byte_range.find(',') != std::string_view::npos) return {};
  std::size_t dash = byte_range.find('-');
  if (dash == std::string_view::npos) return {};
  std::string_view left = without_spaces(byte_range.substr(0, dash));
  std::string_view right = without_spaces(byte_range.substr(dash + 1));
  // The suffix form "-N" takes the last N bytes: of 1000 bytes, "-500" gives 500–999 and "-2000"
  // the whole 0–999, while "-0" or an empty file answers 416.
  if (left.empty()) {
    auto suffix = number(right);
    if (!suffix) return {};
    if (*suffix == 0 || total == 0) return {Kind::outside_file};
    std::uint64_t length = std::min(*suffix, total);
    return {Kind::valid, total - length, total - 1};
  }
  auto first = number(left);
  if (!first) return {};
  std::optional<std::uint64_t> last;
  if (!right.empty()) {
    last = number(right);
    if (!last || *last < *first) return {};
  }
  // An open end or a too-large end is clamped: of 1000 bytes, "100-" gives 100–999, "900-5000"
  // gives 900–999, and "1000-" answers 416.
  if (*first >= total) return {Kind::outside_file};
  return {Kind::valid, *first, last ? std::min(*last, total - 1) : total - 1};
}

}  // namespace

std::optional<fs::path> file_under(const fs::path& root, std::string_view relative) {
  // Backslashes and NUL are refused before any path is built, and each slash-separated segment
  // must be a plain name, so a leading, doubled or trailing slash, "." or ".." returns nothing.
  if (relative.empty() || relative.find('\0') != std::string_view::npos || relative.find('\\') != std::string_view::npos) {
    return std::nullopt;
  }
  for (std::size_t first = 0; first <= relative.size();) {
    std::size_t last = relative.find('/', first);
    if (last == std::string_view::npos) last = relative.size();
    std::string_view segment = relative.substr(first, last - first);
    if (segment.empty() || segment == "." || segment == "..") return std::nullopt;
    first = last + 1;
  }
  std::error_code error;
  fs::path base = fs::canonical(root, error);
  if (error) return std::nullopt;
  // Resolving links as well keeps a link that points outside from serving.
  fs::path target = fs::canonical(base / plateforme::path_from_utf8(relative), error);
  if (error) return std::nullopt;
  // The prefix test compares whole path components, so a root /srv/a does not contain /srv/ab.
  auto [in_base, in_target] = std::mismatch(base.begin(), base.end(), target.begin(), target.end());
  (void)in_target;
  if (in_base != base.end()) return std::nullopt;
  if (!fs::is_regular_file(target, error)) return std::nullopt;
  return target;
}

Reply serve_file(const fs::path& root, std::string_view relative, std::optional<std::string_view> range,
                 const Rule* rule) {
  auto path = file_under(root, relative);
  std::error_code error;
  std::uint64_t total = path ? fs::file_size(*path, error) : 0;
  // A refused path and a size that cannot be read both answer the same 404.
  if (!path || error) return json_reply(404, Json{{"erreur", "fichier introuvable"}});

  Reply response;
  response.type = file_type(*path);
  response.headers.emplace_back("Accept-Ranges", "bytes");
  auto outside_file = [&] {
    Reply refusal;
    refusal.status = 416;
    refusal.type = "text/plain; charset=utf-8";
    refusal.headers.emplace_back("Content-Range", "bytes */" + std::to_string(total));
    return refusal;
  };
  // force_416 answers any request carrying a Range header with 416, whatever the range says.
  if (range && rule != nullptr && rule->force_416) return outside_file();

  // The reply names the file and a span instead of carrying its bytes.
  response.file = *path;
  response.length = total;
  if (!range || (rule != nullptr && rule->ignore_range)) return response;

  ByteRange byte_range = parse_range(*range, total);
  if (byte_range.kind == ByteRange::Kind::ignored) return response;
  if (byte_range.kind == ByteRange::Kind::outside_file) return outside_file();
  response.status = 206;
  response.first = byte_range.first;
  response.length = byte_range.last - byte_range.first + 1;
  // wrong_content_range announces a start one byte after the first byte actually sent.
  std::uint64_t announced = rule != nullptr && rule->wrong_content_range ? byte_range.first + 1 : byte_range.first;
  response.headers.emplace_back(
      "Content-Range", "bytes " + std::to_string(announced) + "-" + std::to_string(byte_range.last) + "/" + std::to_string(total));
  return response;
}

}  // namespace services_locaux::detail
