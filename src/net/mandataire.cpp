#include "net/mandataire.hpp"

#include <mutex>
#include <string_view>

#include "commun/langue.hpp"
#include "journal/journal.hpp"
#include "plateforme/plateforme.hpp"

namespace net::detail {

namespace {

// The last route named in the log, for the whole process: a line at the
// first request and at each change, not one per request.
std::mutex logged_mutex;
std::optional<std::string> logged_route;

// The proxy's port: the log scrubs its address, the port and the setting's
// source still tell which proxy it is.
std::string port_of(std::string_view proxy) {
  std::size_t start = proxy.find("://");
  proxy.remove_prefix(start == std::string_view::npos ? 0 : start + 3);
  proxy = proxy.substr(0, proxy.find('/'));
  std::size_t colon = proxy.rfind(':');
  if (colon == std::string_view::npos || proxy.find(']', colon) != std::string_view::npos) return "défaut";
  return std::string(proxy.substr(colon + 1));
}

void note_route(const plateforme::ProxyRoute& route) {
  std::string line =
      route.proxy.empty()
          ? commun::fill("mandataire contourné pour cette adresse : accès direct ({})", route.source)
          : commun::fill("requêtes par le mandataire {} (port {}, {})", route.proxy, port_of(route.proxy), route.source);
  std::lock_guard lock(logged_mutex);
  if (logged_route == line) return;
  logged_route = line;
  journal::log_line(line);
}

}  // namespace

std::string apply_system_proxy(CURL* easy, const std::string& url) {
  auto route = plateforme::proxy_for_address(url);
  if (!route) return {};
  note_route(*route);
  // Set even when empty: "" is libcurl's "no proxy", so the system's choice
  // is not overridden by a variable of the environment.
  curl_easy_setopt(easy, CURLOPT_PROXY, route->proxy.c_str());
  if (!route->bypass.empty()) curl_easy_setopt(easy, CURLOPT_NOPROXY, route->bypass.c_str());
  if (route->logon_credentials && !route->proxy.empty()) {
    // ":" with SSPI: the logged-on user's own credentials, never a password of ours.
    curl_easy_setopt(easy, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_NTLM | CURLAUTH_NEGOTIATE));
    curl_easy_setopt(easy, CURLOPT_PROXYUSERPWD, ":");
  }
  return route->proxy;
}

void note_proxy_failure(CURL* easy, CURLcode result, const std::string& url, const std::string& proxy) {
  if (proxy.empty() || (result != CURLE_COULDNT_CONNECT && result != CURLE_COULDNT_RESOLVE_PROXY)) return;
  // A proxy that answered the tunnel request with an error was reached.
  long connect_code = 0;
  curl_easy_getinfo(easy, CURLINFO_HTTP_CONNECTCODE, &connect_code);
  if (connect_code != 0) return;
  journal::log_line(commun::fill("mandataire {} injoignable (port {})", proxy, port_of(proxy)));
  plateforme::note_proxy_unreachable(url, proxy);
}

std::optional<std::string> proxy_refusal(CURL* easy, const std::string& proxy, int status) {
  if (proxy.empty()) return std::nullopt;
  long connect_code = 0;
  curl_easy_getinfo(easy, CURLINFO_HTTP_CONNECTCODE, &connect_code);
  if (connect_code != 407 && status != 407) return std::nullopt;
  return commun::fill("le mandataire {} a refusé la requête : il demande une authentification (HTTP 407)", proxy);
}

}  // namespace net::detail
