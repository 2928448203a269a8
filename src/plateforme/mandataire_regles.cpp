/*
 * Reads proxy texts and bypass lists with plain string work and no shared state. `split` feeds
 * every list reader, `authority` feeds `url_host` and `route_key`, and `wildcard_matches` backs
 * `windows_bypass_matches`. Hosts and patterns are lower-cased with `commun::ascii_lower` before
 * they are compared, because the matching itself is case-sensitive.
 */
#include "plateforme/mandataire_regles.hpp"

#include <vector>

#include "commun/utf8.hpp"

namespace plateforme::proxy {

namespace {

// Empty pieces are dropped, so repeated, leading or trailing separators give nothing: "a;;b "
// split on "; " gives {"a","b"}. The `<=` lets a final piece with no separator after it be taken;
// `start` then passes the size and the loop ends.
std::vector<std::string_view> split(std::string_view text, std::string_view separators) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find_first_of(separators, start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// '*' matches any run of characters, everything else itself.
bool wildcard_matches(std::string_view pattern, std::string_view text) {
  // Greedy matching that backtracks to the last '*' only: `star` holds that star's pattern
  // position and `resume` the text position where it stopped. On a mismatch the star takes one
  // more character and matching restarts just after it. "*.intra" against "a.intra" fails at 'a',
  // then the star takes "a" and the rest matches.
  std::size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Stars left at the end of the pattern match the empty remainder.
  return p == pattern.size();
}

std::string_view authority(std::string_view url) {
  std::size_t start = url.find("://");
  start = start == std::string_view::npos ? 0 : start + 3;
  std::string_view rest = url.substr(start);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (std::size_t at = rest.rfind('@'); at != std::string_view::npos) rest = rest.substr(at + 1);
  return rest;
}

}  // namespace

std::string url_scheme(std::string_view url) {
  std::size_t end = url.find("://");
  return end == std::string_view::npos ? std::string() : commun::ascii_lower(url.substr(0, end));
}

std::string url_host(std::string_view url) {
  std::string_view host = authority(url);
  // A bracketed IPv6 literal keeps what lies inside the brackets, or everything after '[' when
  // there is no ']'. Otherwise the text after the last colon is taken as the port.
  if (host.starts_with('[')) {
    host = host.substr(1, host.find(']') == std::string_view::npos ? std::string_view::npos : host.find(']') - 1);
  } else if (std::size_t colon = host.rfind(':'); colon != std::string_view::npos) {
    host = host.substr(0, colon);
  }
  return commun::ascii_lower(host);
}

std::vector<std::string> pick_proxies(std::string_view list, std::string_view scheme) {
  auto with_scheme = [](std::string_view value, const char* fallback) {
    return value.find("://") == std::string_view::npos ? fallback + std::string(value) : std::string(value);
  };
  std::vector<std::string> for_scheme, for_all, socks;
  for (std::string_view entry : split(list, "; \t\r\n")) {
    std::size_t equal = entry.find('=');
    if (equal == std::string_view::npos) {
      for_all.push_back(with_scheme(entry, "http://"));
      continue;
    }
    const std::string kind = commun::ascii_lower(entry.substr(0, equal));
    const std::string_view value = entry.substr(equal + 1);
    if (value.empty()) continue;
    if (kind == scheme) for_scheme.push_back(with_scheme(value, "http://"));
    if (kind == "socks") socks.push_back(with_scheme(value, "socks4://"));
  }
  if (!for_scheme.empty()) return for_scheme;
  return for_all.empty() ? socks : for_all;
}

std::string pick_proxy(std::string_view list, std::string_view scheme) {
  std::vector<std::string> all = pick_proxies(list, scheme);
  return all.empty() ? std::string() : all.front();
}

std::string route_key(std::string_view url) {
  const std::string scheme = url_scheme(url);
  std::string_view rest = authority(url);
  std::string_view port;
  if (rest.starts_with('[')) {
    const std::size_t close = rest.find(']');
    if (close != std::string_view::npos && close + 1 < rest.size() && rest[close + 1] == ':') port = rest.substr(close + 2);
  } else if (std::size_t colon = rest.rfind(':'); colon != std::string_view::npos) {
    port = rest.substr(colon + 1);
  }
  std::string written(port);
  if (written.empty()) written = scheme == "https" ? "443" : scheme == "http" ? "80" : "";
  const std::string host = url_host(url);
  // A colon left in the host means an IPv6 literal, so it is bracketed again to keep the key's
  // port readable.
  const bool literal_v6 = host.find(':') != std::string::npos;
  return scheme + "://" + (literal_v6 ? "[" + host + "]" : host) + ":" + written;
}

std::string bypass_for_libcurl(std::string_view windows_list) {
  std::vector<std::string> names;
  for (std::string_view entry : split(windows_list, "; ,\t\r\n")) {
    std::string pattern = commun::ascii_lower(entry);
    if (std::size_t s = pattern.find("://"); s != std::string::npos) pattern.erase(0, s + 3);
    if (!pattern.starts_with('[')) {
      // The port is cut only when there is exactly one colon, so an unbracketed IPv6 address keeps
      // all of its colons.
      if (std::size_t colon = pattern.rfind(':'); colon != std::string::npos && pattern.find(':') == colon) {
        pattern.erase(colon);
      }
    }
    // A lone "*" bypasses every host, so the whole result is "*" and any names gathered before it
    // are dropped.
    if (pattern == "*") return "*";
    if (pattern.starts_with("*.")) pattern.erase(0, 1);
    if (pattern.ends_with(".*")) {
      // An address prefix: "10.*", "192.168.*", "192.168.1.*" as a network.
      std::vector<std::string_view> parts = split(std::string_view(pattern).substr(0, pattern.size() - 2), ".");
      bool numeric = !parts.empty() && parts.size() <= 3;
      for (std::string_view part : parts) {
        numeric = numeric && !part.empty() && part.size() <= 3 && part.find_first_not_of("0123456789") == std::string_view::npos &&
                  std::stoi(std::string(part)) <= 255;
      }
      if (!numeric) continue;
      std::string network;
      for (std::string_view part : parts) network += std::string(part) + ".";
      for (std::size_t i = parts.size(); i < 4; ++i) network += "0.";
      network.pop_back();
      names.push_back(network + "/" + std::to_string(parts.size() * 8));
      continue;
    }
    // Patterns libcurl cannot express, such as "<local>" or any other wildcard, are left out.
    if (pattern.empty() || pattern == "." || pattern.find_first_of("*<>") != std::string::npos) continue;
    names.push_back(pattern);
  }
  std::string out;
  for (const std::string& name : names) out += (out.empty() ? "" : ",") + name;
  return out;
}

bool windows_bypass_matches(std::string_view list, std::string_view host) {
  const std::string lower_host = commun::ascii_lower(host);
  for (std::string_view entry : split(list, "; ,\t\r\n")) {
    const std::string pattern = commun::ascii_lower(entry);
    if (pattern == "<local>") {
      // A host with a colon is an IPv6 literal, not a local name.
      if (lower_host.find('.') == std::string::npos && lower_host.find(':') == std::string::npos) return true;
      continue;
    }
    // An entry may name a scheme or a port ("http://*.intra", "host:8080"):
    // the host part decides.
    std::string_view bare = pattern;
    if (std::size_t s = bare.find("://"); s != std::string_view::npos) bare = bare.substr(s + 3);
    if (!bare.starts_with('[')) {
      if (std::size_t colon = bare.rfind(':'); colon != std::string_view::npos && bare.find(':') == colon) {
        bare = bare.substr(0, colon);
      }
    }
    if (wildcard_matches(bare, lower_host)) return true;
  }
  return false;
}

bool no_proxy_matches(std::string_view list, std::string_view host) {
  const std::string lower_host = commun::ascii_lower(host);
  std::string_view trimmed = list;
  while (!trimmed.empty() && (trimmed.front() == ' ' || trimmed.front() == '\t')) trimmed.remove_prefix(1);
  while (!trimmed.empty() && (trimmed.back() == ' ' || trimmed.back() == '\t')) trimmed.remove_suffix(1);
  // The catch-all "*" counts only as the whole list, ignoring surrounding spaces and tabs.
  if (trimmed == "*") return true;
  for (std::string_view entry : split(list, ", \t")) {
    std::string name = commun::ascii_lower(entry);
    if (name.starts_with('.')) name.erase(0, 1);
    if (name.empty()) continue;
    if (lower_host == name) return true;
    // A suffix matches only on a label boundary: "a.intra" matches "intra", but "xintra" does not.
    if (lower_host.size() > name.size() && lower_host.ends_with(name) &&
        lower_host[lower_host.size() - name.size() - 1] == '.') {
      return true;
    }
  }
  return false;
}

}  // namespace plateforme::proxy
