// The proxy rules: Windows' proxy and bypass texts, libcurl's no_proxy.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "plateforme/mandataire_regles.hpp"

namespace m = plateforme::proxy;

// Scheme and host come back in lower case. Port, user and password, path, query, fragment and IPv6
// brackets are dropped.
TEST(ProxyRules, SchemeAndHostOfAnAddress) {
  struct Case {
    const char* url;
    const char* scheme;
    const char* host;
  } cases[] = {
      {"https://Services.Example:8443/maj/version.json", "https", "services.example"},
      {"http://127.0.0.1:8123/api/etat", "http", "127.0.0.1"},
      {"http://[::1]:80/x", "http", "::1"},
      {"https://user:pw@host.example/x?y#z", "https", "host.example"},
      {"HTTPS://intranet", "https", "intranet"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(m::url_scheme(c.url), c.scheme) << c.url;
    EXPECT_EQ(m::url_host(c.url), c.host) << c.url;
  }
}

TEST(ProxyRules, WindowsProxyTextGivesTheEntryForTheScheme) {
  struct Case {
    const char* list;
    const char* scheme;
    const char* proxy;
  } cases[] = {
      {"proxy.intra:3128", "https", "http://proxy.intra:3128"},
      {"proxy.intra:3128", "http", "http://proxy.intra:3128"},
      {"http=a.intra:80;https=b.intra:443", "https", "http://b.intra:443"},
      {"http=a.intra:80;https=b.intra:443", "http", "http://a.intra:80"},
      {"http=a.intra:80", "https", ""},  // Windows goes direct for a scheme it has no entry for
      {"ftp=f:21;socks=s.intra:1080", "https", "socks4://s.intra:1080"},
      {"HTTPS=b:1 ; http=a:2", "https", "http://b:1"},
      {"a:1; b:2", "https", "http://a:1"},  // a PAC answer's list: the first
      {"http://already:8080", "http", "http://already:8080"},
      {"", "https", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(m::pick_proxy(c.list, c.scheme), c.proxy) << c.list << " " << c.scheme;
}

// <local> matches only dotless names, so neither dotted names nor IPv4 addresses. A * spans any
// text, but the rest must match the whole host: *.example misses example, and a.example misses
// xa.example. Case and an entry's scheme or port are ignored.
TEST(ProxyRules, WindowsBypassList) {
  struct Case {
    const char* list;
    const char* host;
    bool bypassed;
  } cases[] = {
      {"<local>", "intranet", true},
      {"<local>", "services.example", false},
      {"<local>", "127.0.0.1", false},
      {"*.example;10.*", "services.example", true},
      {"*.example;10.*", "example", false},
      {"*.example;10.*", "10.1.2.3", true},
      {"*.EXAMPLE", "cdn.example", true},
      {"127.0.0.1", "127.0.0.1", true},
      {"127.0.0.1:8080", "127.0.0.1", true},
      {"http://*.intra", "x.intra", true},
      {"a.example, b.example", "b.example", true},
      {"a.example", "xa.example", false},
      {"", "host", false},
  };
  for (const auto& c : cases) EXPECT_EQ(m::windows_bypass_matches(c.list, c.host), c.bypassed) << c.list << " " << c.host;
}

// An entry matches the host itself and any name under it, with or without a leading dot, but not a
// name that merely ends in the same letters.
TEST(ProxyRules, NoProxyListAsLibcurlReadsIt) {
  struct Case {
    const char* list;
    const char* host;
    bool bypassed;
  } cases[] = {
      {"*", "anything.example", true},
      {"example", "example", true},
      {"example", "cdn.example", true},
      {".example", "cdn.example", true},
      {"example", "badexample", false},
      {"localhost, 127.0.0.1", "127.0.0.1", true},
      {"localhost,127.0.0.1", "127.0.0.2", false},
      {"", "host", false},
  };
  for (const auto& c : cases) EXPECT_EQ(m::no_proxy_matches(c.list, c.host), c.bypassed) << c.list << " " << c.host;
}

// pick_proxies keeps every entry for the scheme in list order, and also splits on space and tab.
// The loop checks that pick_proxy is its first element, or empty.
TEST(ProxyRules, EveryProxyOfTheListInOrder) {
  struct Case {
    const char* list;
    const char* scheme;
    std::vector<std::string> proxies;
  } cases[] = {
      {"a:1;b:2", "https", {"http://a:1", "http://b:2"}},  // a PAC answer: each to try in turn
      {"a:1 b:2\tc:3", "http", {"http://a:1", "http://b:2", "http://c:3"}},
      {"https=x:1;https=y:2;http=z:3", "https", {"http://x:1", "http://y:2"}},
      {"http=z:3;w:4", "https", {"http://w:4"}},
      {"socks=s:1080;socks=t:1080", "https", {"socks4://s:1080", "socks4://t:1080"}},
      {"http=a:80", "https", {}},
      {"", "https", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(m::pick_proxies(c.list, c.scheme), c.proxies) << c.list << " " << c.scheme;
    EXPECT_EQ(m::pick_proxy(c.list, c.scheme), c.proxies.empty() ? std::string() : c.proxies.front()) << c.list;
  }
}

// The list starts at its first proxy and moves one step when the current one is reported
// unreachable, wrapping after the last. An empty list keeps an empty current.
TEST(ProxyRules, AnUnreachableProxyGivesWayToTheNext) {
  m::ProxyList list({"http://a:1", "http://b:2", "http://c:3"});
  EXPECT_EQ(list.current(), "http://a:1");
  list.unreachable("http://a:1");
  EXPECT_EQ(list.current(), "http://b:2");
  list.unreachable("http://a:1");  // a request that started before the change: no second step
  EXPECT_EQ(list.current(), "http://b:2");
  list.unreachable("http://b:2");
  list.unreachable("http://c:3");
  EXPECT_EQ(list.current(), "http://a:1");  // round again
  m::ProxyList direct({});
  direct.unreachable("");
  EXPECT_EQ(direct.current(), "");
}

// The key lower-cases scheme and host, fills in port 443 or 80, and keeps IPv6 brackets. It drops
// user, path and query, so both services.example addresses share one route.
TEST(ProxyRules, RoutesAreKeptPerSchemeHostAndPort) {
  struct Case {
    const char* url;
    const char* key;
  } cases[] = {
      {"https://Services.Example/maj/version.json", "https://services.example:443"},
      {"https://services.example:443/maj/paquet/1", "https://services.example:443"},
      {"http://services.example/x", "http://services.example:80"},
      {"https://services.example:8443/x", "https://services.example:8443"},
      {"https://user:pw@cdn.example/x?y", "https://cdn.example:443"},
      {"http://[::1]:8080/x", "http://[::1]:8080"},
      {"http://[::1]/x", "http://[::1]:80"},
  };
  for (const auto& c : cases) EXPECT_EQ(m::route_key(c.url), c.key) << c.url;
}

// *.x becomes .x, and trailing octet wildcards become /8, /16 or /24 ranges by the count of fixed
// octets. <local>, inner wildcards and invalid octets are dropped, and a lone * makes the whole
// list *.
TEST(ProxyRules, WindowsBypassListForLibcurl) {
  struct Case {
    const char* windows;
    const char* libcurl;
  } cases[] = {
      {"*.example;10.*", ".example,10.0.0.0/8"},
      {"cdn.example, 192.168.*; 192.168.1.*", "cdn.example,192.168.0.0/16,192.168.1.0/24"},
      {"<local>;*web*;intranet", "intranet"},  // what libcurl cannot say is left out
      {"http://*.intra:8080;127.0.0.1", ".intra,127.0.0.1"},
      {"a.example;*", "*"},
      {"300.*;x.*", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(m::bypass_for_libcurl(c.windows), c.libcurl) << c.windows;
  // A redirect to a host of the list goes direct as Windows would send it.
  const std::string list = m::bypass_for_libcurl("*.intra;10.*");
  EXPECT_TRUE(m::no_proxy_matches(list, "cdn.intra"));
  EXPECT_FALSE(m::no_proxy_matches(list, "services.example"));
}

// A failure noted at t is recent strictly before t plus the window, so four minutes later it still
// is and five minutes later it is not. A success noted later clears it at once.
TEST(ProxyRules, AFailureIsRememberedForAWhile) {
  using namespace std::chrono_literals;
  m::FailureMemory memory(5min);
  // Times are built from the clock's zero point, so the test reads no real clock.
  const auto start = m::FailureMemory::Clock::time_point{} + 1h;
  EXPECT_FALSE(memory.recent(start));
  memory.note(true, start);
  EXPECT_TRUE(memory.recent(start + 4min));
  EXPECT_FALSE(memory.recent(start + 5min));
  memory.note(true, start + 10min);
  memory.note(false, start + 11min);  // it answered since
  EXPECT_FALSE(memory.recent(start + 11min));
}
