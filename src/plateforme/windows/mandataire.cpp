// The proxy on Windows: the user's Internet settings, as the browser uses
// them. A static proxy (for all schemes or per scheme) with its bypass list,
// or automatic configuration (a PAC address, or discovery) resolved for each
// address with WinHTTP. Discovery that finds nothing is not retried for a
// while: each attempt costs DHCP and DNS queries.
#include <windows.h>
#include <winhttp.h>

#include <chrono>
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

// One WinHTTP session for the process's automatic configuration queries.
HINTERNET autoproxy_session() {
  static HINTERNET session = ::WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                           WINHTTP_NO_PROXY_BYPASS, 0);
  return session;
}

std::mutex discovery_mutex;
std::chrono::steady_clock::time_point discovery_failed_at{};
bool discovery_failed = false;
constexpr auto discovery_retry = std::chrono::minutes(5);

bool discovery_recently_failed() {
  std::lock_guard lock(discovery_mutex);
  return discovery_failed && std::chrono::steady_clock::now() - discovery_failed_at < discovery_retry;
}
void note_discovery(bool failed) {
  std::lock_guard lock(discovery_mutex);
  discovery_failed = failed;
  discovery_failed_at = std::chrono::steady_clock::now();
}

// The automatic configuration's answer for this address: a proxy text, ""
// for direct, none when no script could be found or run.
std::optional<std::wstring> resolve_automatic(const IeSettings& settings, const std::wstring& url, bool& detect_used) {
  HINTERNET session = autoproxy_session();
  if (session == nullptr) return std::nullopt;
  WINHTTP_AUTOPROXY_OPTIONS options{};
  detect_used = settings.auto_detect && !discovery_recently_failed();
  if (detect_used) {
    options.dwFlags |= WINHTTP_AUTOPROXY_AUTO_DETECT;
    options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
  }
  if (!settings.pac.empty()) {
    options.dwFlags |= WINHTTP_AUTOPROXY_CONFIG_URL;
    options.lpszAutoConfigUrl = settings.pac.c_str();
  }
  if (options.dwFlags == 0) return std::nullopt;
  options.fAutoLogonIfChallenged = TRUE;
  WINHTTP_PROXY_INFO info{};
  const bool found = ::WinHttpGetProxyForUrl(session, url.c_str(), &options, &info) != FALSE;
  if (detect_used && settings.pac.empty()) note_discovery(!found);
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
  const std::string scheme = mandataire::url_scheme(url);

  ProxyRoute route;
  route.logon_credentials = true;
  if (settings->auto_detect || !settings->pac.empty()) {
    bool detect_used = false;
    if (auto automatic = resolve_automatic(*settings, *wide_url, detect_used)) {
      route.source = settings->pac.empty() ? "Windows (détection automatique)" : "Windows (script PAC)";
      route.proxy = mandataire::pick_proxy(win::narrow(*automatic).value_or(std::string()), scheme);
      return route;
    }
  }
  // No automatic answer: the static settings, as the browser falls back to them.
  if (settings->proxy.empty()) return std::nullopt;
  route.source = "Windows";
  const std::string bypass = win::narrow(settings->bypass).value_or(std::string());
  if (mandataire::windows_bypass_matches(bypass, mandataire::url_host(url))) return route;
  route.proxy = mandataire::pick_proxy(win::narrow(settings->proxy).value_or(std::string()), scheme);
  return route;
}

}  // namespace plateforme
