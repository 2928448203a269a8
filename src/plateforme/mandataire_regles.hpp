#pragma once
// The pure rules behind proxy_for_address: reading the system's proxy texts
// and bypass lists. Shared by both systems so that each is tested everywhere.
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace plateforme::proxy {

// Scheme (lower case) and host (lower case, no port, no brackets) of an address.
std::string url_scheme(std::string_view url);
std::string url_host(std::string_view url);

// Windows' proxy text: "host:port", "http=h:p;https=h2:p2", entries separated
// by ';' or white space, PAC results already reduced to "host:port". The
// entry for the scheme, else the first without a scheme, as
// "http://host:port" ("socks4://" for a socks= entry); "" when none applies.
std::string pick_proxy(std::string_view list, std::string_view scheme);

// Every entry of such a text that applies to the scheme, in the order given:
// a PAC script's "PROXY a:1; PROXY b:2" arrives as "a:1;b:2", each to try
// when the one before cannot be reached. pick_proxy is the first.
std::vector<std::string> pick_proxies(std::string_view list, std::string_view scheme);

// "scheme://host:port" (the scheme's port when none is written): the routes
// the automatic configuration gives are kept per such key for the session.
std::string route_key(std::string_view url);

// Windows' bypass list as libcurl's no_proxy, for the hosts that redirects
// reach: "*.intra" and ".intra" give ".intra", "10.*" gives "10.0.0.0/8";
// what libcurl cannot say ("<local>", "*web*") is left out.
std::string bypass_for_libcurl(std::string_view windows_list);

// A failure remembered for a while (an automatic configuration that found
// nothing or did not answer): asking again at once would cost the same wait.
class FailureMemory {
 public:
  using Clock = std::chrono::steady_clock;
  explicit FailureMemory(Clock::duration hold) : hold_(hold) {}
  bool recent(Clock::time_point now) const { return failed_ && now - at_ < hold_; }
  void note(bool failed, Clock::time_point now) {
    failed_ = failed;
    at_ = now;
  }

 private:
  Clock::duration hold_;
  bool failed_ = false;
  Clock::time_point at_{};
};

// The proxies of one route in order, the one in use first; a proxy that
// could not be reached gives way to the next (the first again after the
// last: they may be back by then).
class ProxyList {
 public:
  explicit ProxyList(std::vector<std::string> proxies) : proxies_(std::move(proxies)) {}
  std::string current() const { return proxies_.empty() ? std::string() : proxies_[index_]; }
  // Only when `proxy` is the one in use: another request may have moved on already.
  void unreachable(std::string_view proxy) {
    if (!proxies_.empty() && proxies_[index_] == proxy) index_ = (index_ + 1) % proxies_.size();
  }

 private:
  std::vector<std::string> proxies_;
  std::size_t index_ = 0;
};

// Windows' bypass list: entries separated by ';', ',' or white space, '*'
// wildcards, "<local>" for host names without a dot; letter case ignored.
bool windows_bypass_matches(std::string_view list, std::string_view host);

// libcurl's no_proxy: "*" for every host, else comma-separated names that
// match the host itself or any of its sub-domains (a leading dot is allowed).
bool no_proxy_matches(std::string_view list, std::string_view host);

}  // namespace plateforme::proxy
