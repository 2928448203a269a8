// The proxy on Windows: the user's Internet settings, as the browser uses
// them. A static proxy (for all schemes or per scheme) with its bypass list,
// or automatic configuration (a PAC address, or discovery) resolved with
// WinHTTP once per scheme, host and port for the session. Discovery that
// finds nothing, and a PAC address that does not answer, are not asked again
// for a while: each attempt costs DHCP and DNS queries, or the wait.
#include <windows.h>
#include <winhttp.h>

#include <chrono>
#include <map>
#include <mutex>

#include "plateforme/mandataire_regles.hpp"
#include "plateforme/plateforme.hpp"
#include "plateforme/windows/texte_windows.hpp"

namespace plateforme {

namespace {

struct IeSettings {
  bool auto_detect = false;
  std::wstring pac, proxy, bypass;
};

std::wstring take(LPWSTR text) {
  if (text == nullptr) return {};
  std::wstring out(text);
  ::GlobalFree(text);
  return out;
}

std::optional<IeSettings> read_ie_settings() {
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
  if (!::WinHttpGetIEProxyConfigForCurrentUser(&config)) return std::nullopt;
  IeSettings out;
  out.auto_detect = config.fAutoDetect != FALSE;
  out.pac = take(config.lpszAutoConfigUrl);
  out.proxy = take(config.lpszProxy);
  out.bypass = take(config.lpszProxyBypass);
  return out;
}

// One WinHTTP session for the process's automatic configuration queries,
// with short limits: a PAC server that does not answer costs seconds, not
// the system's default minute or more.
HINTERNET autoproxy_session() {
  static HINTERNET session = [] {
    HINTERNET opened = ::WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                     WINHTTP_NO_PROXY_BYPASS, 0);
    if (opened != nullptr) ::WinHttpSetTimeouts(opened, 3000, 3000, 3000, 5000);
    return opened;
  }();
  return session;
}

constexpr auto failure_hold = std::chrono::minutes(5);

std::mutex state_mutex;
proxy::FailureMemory discovery_failure(failure_hold);
proxy::FailureMemory pac_failure(failure_hold);
std::wstring failed_pac;  // the address pac_failure is about

// The automatic configuration's routes for the session, per scheme, host and
// port; `settings` says which configuration gave it.
struct CachedRoute {
  std::wstring settings;
  std::string source;
  proxy::ProxyList proxies;
};
std::map<std::string, CachedRoute> routes;

std::wstring settings_tag(const IeSettings& settings) { return settings.pac + (settings.auto_detect ? L"|auto" : L"|"); }

// Without automatic logon first: WinHTTP keeps the script's answers only
// then. With it again only when the PAC server asked who the user is.
bool proxy_for_url(HINTERNET session, const std::wstring& url, WINHTTP_AUTOPROXY_OPTIONS& options,
                   WINHTTP_PROXY_INFO& info) {
  options.fAutoLogonIfChallenged = FALSE;
  if (::WinHttpGetProxyForUrl(session, url.c_str(), &options, &info)) return true;
  if (::GetLastError() != ERROR_WINHTTP_LOGIN_FAILURE) return false;
  options.fAutoLogonIfChallenged = TRUE;
  return ::WinHttpGetProxyForUrl(session, url.c_str(), &options, &info) != FALSE;
}

// The automatic configuration's answer for this address: a proxy text, ""
// for direct, none when no script could be found or run.
std::optional<std::wstring> resolve_automatic(const IeSettings& settings, const std::wstring& url) {
  HINTERNET session = autoproxy_session();
  if (session == nullptr) return std::nullopt;
  WINHTTP_AUTOPROXY_OPTIONS options{};
  bool detect_used = false, pac_used = false;
  {
    std::lock_guard lock(state_mutex);
    const auto now = std::chrono::steady_clock::now();
    detect_used = settings.auto_detect && !discovery_failure.recent(now);
    pac_used = !settings.pac.empty() && !(failed_pac == settings.pac && pac_failure.recent(now));
  }
  if (detect_used) {
    options.dwFlags |= WINHTTP_AUTOPROXY_AUTO_DETECT;
    options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
  }
  if (pac_used) {
    options.dwFlags |= WINHTTP_AUTOPROXY_CONFIG_URL;
    options.lpszAutoConfigUrl = settings.pac.c_str();
  }
  if (options.dwFlags == 0) return std::nullopt;
  WINHTTP_PROXY_INFO info{};
  const bool found = proxy_for_url(session, url, options, info);
  {
    std::lock_guard lock(state_mutex);
    const auto now = std::chrono::steady_clock::now();
    if (pac_used) {
      pac_failure.note(!found, now);
      failed_pac = settings.pac;
    } else if (detect_used) {
      discovery_failure.note(!found, now);
    }
  }
  if (!found) return std::nullopt;
  std::wstring proxy = info.dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY ? take(info.lpszProxy) : std::wstring();
  if (info.dwAccessType != WINHTTP_ACCESS_TYPE_NAMED_PROXY) take(info.lpszProxy);
  take(info.lpszProxyBypass);
  return proxy;
}

}  // namespace

std::optional<ProxyRoute> proxy_for_address(const std::string& url) {
  auto settings = read_ie_settings();
  if (!settings) return std::nullopt;
  auto wide_url = win::widen(url);
  if (!wide_url) return std::nullopt;
  const std::string scheme = proxy::url_scheme(url);

  ProxyRoute route;
  route.logon_credentials = true;
  if (settings->auto_detect || !settings->pac.empty()) {
    const std::string key = proxy::route_key(url);
    const std::wstring tag = settings_tag(*settings);
    {
      std::lock_guard lock(state_mutex);
      if (auto cached = routes.find(key); cached != routes.end() && cached->second.settings == tag) {
        route.source = cached->second.source;
        route.proxy = cached->second.proxies.current();
        return route;
      }
    }
    if (auto automatic = resolve_automatic(*settings, *wide_url)) {
      route.source = settings->pac.empty() ? "Windows (détection automatique)" : "Windows (script PAC)";
      proxy::ProxyList proxies(proxy::pick_proxies(win::narrow(*automatic).value_or(std::string()), scheme));
      route.proxy = proxies.current();
      std::lock_guard lock(state_mutex);
      routes.insert_or_assign(key, CachedRoute{tag, route.source, std::move(proxies)});
      return route;
    }
  }
  // No automatic answer: the static settings, as the browser falls back to them.
  if (settings->proxy.empty()) return std::nullopt;
  route.source = "Windows";
  const std::string bypass = win::narrow(settings->bypass).value_or(std::string());
  // For the hosts that redirects reach: libcurl applies its own list to them.
  route.bypass = proxy::bypass_for_libcurl(bypass);
  if (proxy::windows_bypass_matches(bypass, proxy::url_host(url))) return route;
  route.proxy = proxy::pick_proxy(win::narrow(settings->proxy).value_or(std::string()), scheme);
  return route;
}

void note_proxy_unreachable(const std::string& url, const std::string& proxy) {
  std::lock_guard lock(state_mutex);
  if (auto cached = routes.find(proxy::route_key(url)); cached != routes.end()) {
    cached->second.proxies.unreachable(proxy);
  }
}

}  // namespace plateforme
