// The proxy on Linux: the environment variables libcurl reads by itself, read
// here the same way so that the launcher can say in its log which proxy a
// request goes through (libcurl then gets exactly that value).
#include <cstdlib>

#include "plateforme/mandataire_regles.hpp"
#include "plateforme/plateforme.hpp"

namespace plateforme {

namespace {

std::optional<std::string> variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

}  // namespace

std::optional<ProxyRoute> proxy_for_address(const std::string& url) {
  const std::string scheme = proxy::url_scheme(url);
  // libcurl's order: <scheme>_proxy (only lower case for http, as a CGI
  // program's HTTP_PROXY may come from a request header), then ALL_PROXY.
  std::optional<std::string> proxy;
  std::string source;
  const std::string lower_name = scheme + "_proxy";
  std::string upper_name = lower_name;
  for (char& c : upper_name) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  if ((proxy = variable(lower_name.c_str()))) {
    source = lower_name;
  } else if (scheme != "http" && (proxy = variable(upper_name.c_str()))) {
    source = upper_name;
  } else if ((proxy = variable("all_proxy"))) {
    source = "all_proxy";
  } else if ((proxy = variable("ALL_PROXY"))) {
    source = "ALL_PROXY";
  }
  if (!proxy) return std::nullopt;

  ProxyRoute route;
  route.source = source;
  std::optional<std::string> bypass = variable("no_proxy");
  if (!bypass) bypass = variable("NO_PROXY");
  if (bypass) route.bypass = *bypass;
  if (bypass && proxy::no_proxy_matches(*bypass, proxy::url_host(url))) return route;
  route.proxy = proxy->find("://") == std::string::npos ? "http://" + *proxy : *proxy;
  return route;
}

void note_proxy_unreachable(const std::string&, const std::string&) {}

}  // namespace plateforme
