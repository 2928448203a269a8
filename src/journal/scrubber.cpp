// The address scrubber: no host name, IP address or URL reaches the log.
#include <array>

#include "commun/utf8.hpp"
#include "journal/journal.hpp"

namespace journal {

namespace {

// Last labels that mark a file name and not a domain, so that tokens such as "launcher.exe" or
// "notes.txt" stay in the log.
constexpr std::array<std::string_view, 26> file_extensions = {
    "exe", "json", "zip", "dll", "log", "sig", "tmp", "part", "partiel", "txt", "jpg", "jpeg", "png",
    "remise", "pdb", "ico", "dat", "bak", "old", "new", "toml", "md", "rs", "assets", "resource", "ress"};

// Dots, colons and slashes are not separators, so "host:port" or "host/path" stays a single token
// to judge.
bool is_separator(char32_t c) {
  if (commun::is_unicode_whitespace(c)) return true;
  switch (c) {
    case U'"': case U'\'': case U'(': case U')': case U',': case U';': case U'<': case U'>': case U'`':
    case U'\u00AB': case U'\u00BB':
      return true;
    default:
      return false;
  }
}

bool all_digits(std::string_view s) {
  for (char c : s)
    if (!commun::is_ascii_digit(c)) return false;
  return true;
}

bool looks_like_domain_or_ipv4(std::string_view t) {
  t = t.substr(0, t.find('/'));
  std::vector<std::string_view> labels;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = t.find('.', start);
    labels.push_back(t.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (labels.size() == 4) {
    bool ipv4 = true;
    for (auto l : labels)
      if (l.empty() || l.size() > 3 || !all_digits(l)) ipv4 = false;
    if (ipv4) return true;
  }
  if (labels.size() < 2) return false;
  for (auto l : labels) {
    if (l.empty()) return false;
    for (char c : l)
      if (!commun::is_ascii_alpha(c) && !commun::is_ascii_digit(c) && c != '-') return false;
  }
  // The last label must be two or more letters and not a known extension: "a.b" and "v1.2" stay,
  // while "host.net" is replaced.
  std::string_view last = labels.back();
  if (last.size() < 2) return false;
  for (char c : last)
    if (!commun::is_ascii_alpha(c)) return false;
  for (auto ext : file_extensions)
    if (last == ext) return false;
  return true;
}

bool must_replace(std::string_view core_lower) {
  const std::string_view l = core_lower;
  if (l.find("://") != std::string_view::npos || l.find("localhost") != std::string_view::npos ||
      l.find(production_label) != std::string_view::npos) {
    return true;
  }
  std::string_view h = l;
  while (!h.empty() && h.front() == '[') h.remove_prefix(1);
  // After leading brackets are stripped, a token starting with "::" or containing "]:" is treated
  // as an IPv6 form.
  if (h.starts_with("::") || h.find("]:") != std::string_view::npos) return true;
  std::size_t colon = h.find(':');
  if (colon != std::string_view::npos && colon + 1 < h.size()) {
    std::string_view after = h.substr(colon + 1);
    // A non-numeric tail after the colon sends the whole token to the domain test. With a numeric
    // port, any letter or dot before the colon is enough, so "host:8080" is replaced. "12:30"
    // falls to the domain test on "12" and stays.
    if (!all_digits(after)) return looks_like_domain_or_ipv4(h);
    std::string_view before = h.substr(0, colon);
    for (char c : before)
      if (c == '.' || commun::is_ascii_alpha(c)) return true;
    return looks_like_domain_or_ipv4(before);
  }
  return looks_like_domain_or_ipv4(h);
}

void judge(std::string_view token, std::string& out) {
  std::size_t end = token.size();
  // Trailing dots, colons, "!" and "?" stay out of the judged core and are written back after
  // "[adresse]", so a sentence ending in a host keeps its final dot.
  while (end > 0 && (token[end - 1] == '.' || token[end - 1] == ':' || token[end - 1] == '!' || token[end - 1] == '?'))
    --end;
  std::string lower = commun::ascii_lower(token.substr(0, end));
  if (!lower.empty() && must_replace(lower)) {
    out += "[adresse]";
    out += token.substr(end);
  } else {
    out += token;
  }
}

}  // namespace

std::string redact_addresses(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t token_start = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    // Walk by UTF-8 sequence; invalid bytes count as token characters.
    auto lead = static_cast<unsigned char>(text[i]);
    // Sequence length comes from the lead byte. A stray continuation byte, or a sequence cut off
    // by the end of the text, advances one byte.
    std::size_t len = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 1;
    if (i + len > text.size()) len = 1;
    char32_t c = U'\uFFFD';
    // Anything that does not decode to exactly one code point reads as U+FFFD, which is not a
    // separator, so it joins the current token.
    if (auto cps = commun::decode_utf8(text.substr(i, len)); cps && cps->size() == 1) c = (*cps)[0];
    if (is_separator(c)) {
      judge(text.substr(token_start, i - token_start), out);
      out += text.substr(i, len);
      token_start = i + len;
    }
    i += len;
  }
  judge(text.substr(token_start), out);
  return out;
}

}  // namespace journal
