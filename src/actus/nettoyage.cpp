// News text clean-up and the website address gate.
#include "actus/nettoyage.hpp"

#include <array>
#include <cstdint>
#include <utility>

#include "commun/utf8.hpp"

namespace actus {

namespace {

// Looked up by a linear scan with an exact, case-sensitive match on the name found between '&' and
// ';'.
constexpr std::array<std::pair<std::string_view, char32_t>, 20> named_entities = {{
    {"amp", U'&'},        {"lt", U'<'},          {"gt", U'>'},          {"quot", U'"'},
    {"apos", U'\''},      {"nbsp", U'\u00A0'},   {"hellip", U'\u2026'}, {"mdash", U'\u2014'},
    {"ndash", U'\u2013'}, {"laquo", U'\u00AB'},  {"raquo", U'\u00BB'},  {"rsquo", U'\u2019'},
    {"lsquo", U'\u2018'}, {"rdquo", U'\u201D'},  {"ldquo", U'\u201C'},  {"eacute", U'\u00E9'},
    {"egrave", U'\u00E8'}, {"agrave", U'\u00E0'}, {"ccedil", U'\u00E7'}, {"ecirc", U'\u00EA'},
}};

bool is_hex_digit(char c) {
  return commun::is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// The name is the text between '&' and ';'. A leading '#' selects a decimal number, or a
// hexadecimal one after 'x' or 'X': "#x2014" becomes base 16 with digits "2014", giving U+2014.
std::optional<char32_t> decode_entity(std::string_view name) {
  if (name.size() >= 2 && name[0] == '#') {
    std::string_view digits = name.substr(1);
    int base = 10;
    // Reading digits[0] is in range because the name has at least two characters.
    if (digits[0] == 'x' || digits[0] == 'X') {
      base = 16;
      digits.remove_prefix(1);
    }
    if (digits.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : digits) {
      if (base == 16 ? !is_hex_digit(c) : !commun::is_ascii_digit(c)) return std::nullopt;
      // OR-ing with 0x20 lowercases a hex letter, so 'B' and 'b' both give 'b' - 'a' + 10 = 11.
      const int digit = commun::is_ascii_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10;
      value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
      // The value is checked after each digit, so it can never overflow, and anything past the
      // last code point stops the loop at once.
      if (value > 0x10FFFF) return std::nullopt;
    }
    const auto code = static_cast<char32_t>(value);
    if (code >= 0xD800 && code <= 0xDFFF) return std::nullopt;
    // Surrogates and control characters are refused, except controls that count as white space;
    // those are later collapsed like any other space.
    if (is_control(code) && !commun::is_unicode_whitespace(code)) return std::nullopt;
    return code;
  }
  for (const auto& [entity, character] : named_entities) {
    if (name == entity) return character;
  }
  return std::nullopt;
}

// The caller lowercases the name and skips leading slashes, so "<P>", "</p>" and "<br/>" all give
// a space.
bool writes_a_space(std::string_view name) {
  for (std::string_view block : {"p", "br", "div", "li", "h1", "h2", "h3", "h4"}) {
    if (name == block) return true;
  }
  return false;
}

// One pass that copies what lies between the occurrences: erasing them in
// place moved the whole rest of the text each time, quadratic on a text made
// of them.
void remove_all(std::string& text, std::string_view piece) {
  // Returns without allocating when the piece is absent. Occurrences are found left to right and
  // do not overlap, because each search resumes after the piece just removed.
  std::size_t at = text.find(piece);
  if (at == std::string::npos) return;
  std::string out;
  out.reserve(text.size());
  std::size_t from = 0;
  for (; at != std::string::npos; at = text.find(piece, from)) {
    out.append(text, from, at - from);
    from = at + piece.size();
  }
  out.append(text, from, std::string::npos);
  text = std::move(out);
}

// Splits at Unicode white space and joins the pieces with single spaces.
std::string collapse_white_space(std::string_view text) {
  auto decoded = commun::decode_utf8(text);
  std::u32string out;
  bool pending_space = false;
  // A space is only queued once something has been written, and only written before the next
  // visible character. Leading and trailing white space therefore vanish: "  a \n b " gives "a b".
  auto add = [&](char32_t c) {
    if (commun::is_unicode_whitespace(c)) {
      pending_space = !out.empty();
      return;
    }
    if (pending_space) out += U' ';
    pending_space = false;
    out += c;
  };
  if (decoded) {
    for (char32_t c : *decoded) add(c);
    return commun::encode_utf8(out);
  }
  // Not UTF-8 (never from a JSON string): collapse ASCII white space only.
  std::string bytes;
  bool space = false;
  for (char c : text) {
    // '\t' to '\r' covers tab, line feed, vertical tab, form feed and carriage return.
    if (c == ' ' || (c >= '\t' && c <= '\r')) {
      space = !bytes.empty();
      continue;
    }
    if (space) bytes += ' ';
    space = false;
    bytes += c;
  }
  return bytes;
}

struct SiteParts {
  std::string scheme;     // lower case, without "://"
  std::string authority;  // lower case
};

SiteParts split_site(std::string_view base) {
  std::string lower = commun::ascii_lower(base);
  SiteParts out;
  std::size_t sep = lower.find("://");
  if (sep == std::string::npos) return out;
  out.scheme = lower.substr(0, sep);
  std::string_view rest = std::string_view(lower).substr(sep + 3);
  out.authority = std::string(rest.substr(0, rest.find_first_of("/?#")));
  return out;
}

}  // namespace

NewsSite production_site() { return {std::string(config::production_site_address), false}; }

NewsSite news_site(const config::ServerAddresses& addresses) {
  if (!addresses.site_overridden) return production_site();
  std::string base = addresses.site;
  while (!base.empty() && base.back() == '/') base.pop_back();
  return {std::move(base), true};
}

std::string clean_news_html(std::string_view html) {
  std::string out;
  std::string dropped;  // name of the script or style element being skipped
  std::size_t i = 0;
  while (i < html.size()) {
    const char c = html[i];
    if (c == '<') {
      const std::size_t close = html.find('>', i + 1);
      if (close == std::string_view::npos) break;  // an unfinished tag ends the text
      std::string_view tag = html.substr(i + 1, close - i - 1);
      const bool closing = !tag.empty() && tag.front() == '/';
      // Leading slashes are skipped, so the name of "</p>" is "p". Whether a tag is closing
      // depends only on its first character.
      std::size_t n = 0;
      while (n < tag.size() && tag[n] == '/') ++n;
      std::size_t name_end = n;
      while (name_end < tag.size() && (commun::is_ascii_alpha(tag[name_end]) || commun::is_ascii_digit(tag[name_end]))) {
        ++name_end;
      }
      const std::string name = commun::ascii_lower(tag.substr(n, name_end - n));
      // While a script or style element is being skipped, only its own closing tag ends the skip;
      // every other tag writes nothing.
      if (!dropped.empty()) {
        if (closing && name == dropped) dropped.clear();
      } else if (!closing && (name == "script" || name == "style")) {
        dropped = name;
      } else if (writes_a_space(name)) {
        out += ' ';
      }
      i = close + 1;
      continue;
    }
    if (!dropped.empty()) {
      ++i;
      continue;
    }
    if (c == '&') {
      // The ';' is searched within the next 11 characters, so a name can be at most 10 long.
      // Stepping by semicolon + 2 passes over the '&', the name and the ';'.
      const std::size_t semicolon = html.substr(i + 1, 11).find(';');
      if (semicolon != std::string_view::npos) {
        if (auto decoded = decode_entity(html.substr(i + 1, semicolon))) {
          out += commun::encode_utf8(*decoded);
          i += semicolon + 2;
          continue;
        }
      }
      // An unknown or unterminated entity is kept as written, and scanning resumes just after its
      // '&'.
      out += '&';
      ++i;
      continue;
    }
    out += c;
    ++i;
  }
  std::string text = collapse_white_space(out);
  // " […]" is removed before "[…]". Otherwise the bare form would match inside it and leave its
  // leading space behind.
  remove_all(text, " [ \u2026]");
  remove_all(text, " [\u2026]");
  remove_all(text, "[\u2026]");
  return commun::trim(text);
}

bool is_news_link(std::string_view text, const NewsSite& site) {
  auto decoded = commun::decode_utf8(text);
  if (!decoded) return false;
  for (char32_t c : *decoded) {
    // The text must be valid UTF-8 without any control or white-space character before its parts
    // are looked at.
    if (is_control(c) || commun::is_unicode_whitespace(c)) return false;
  }
  const SiteParts parts = split_site(site.base);
  if (parts.authority.empty()) return false;
  // Production: https only, whatever the site base says.
  const std::string scheme = site.overridden ? parts.scheme : std::string("https");
  const std::string prefix = scheme + "://";
  // The scheme is matched case-insensitively. The authority is lowercased before it is compared.
  if (!commun::starts_with_ascii_ci(text, prefix)) return false;
  std::string_view rest = text.substr(prefix.size());
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (authority.empty()) return false;
  for (char c : authority) {
    // These characters are refused so that the authority can only be a host name, plus the port
    // under the override.
    if (c == '@' || c == '\\' || c == ' ') return false;
    // The override names its port; the production site takes none.
    if (c == ':' && !site.overridden) return false;
  }
  const std::string lower = commun::ascii_lower(authority);
  if (site.overridden) return lower == parts.authority;
  return lower == parts.authority || lower == "www." + parts.authority;
}

bool is_news_link(std::string_view text) { return is_news_link(text, production_site()); }

std::expected<std::string, std::string> open_site_page_address(std::string_view address, commun::Langue language,
                                                                const NewsSite& site) {
  if (!is_news_link(address, site)) return std::unexpected(commun::fill("lien refusé (hors du site) : {}", address));
  const std::string_view code = commun::language_code(language);
  if (address.find('?') != std::string_view::npos) return commun::fill("{}&lang={}", address, code);
  std::string_view trimmed = address;
  while (!trimmed.empty() && trimmed.back() == '/') trimmed.remove_suffix(1);
  return commun::fill("{}/?lang={}", trimmed, code);
}

}  // namespace actus
