// The proxy rules: Windows' proxy and bypass texts, libcurl's no_proxy.
#include <gtest/gtest.h>

#include "plateforme/mandataire_regles.hpp"

namespace m = plateforme::mandataire;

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
