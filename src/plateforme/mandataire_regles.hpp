#pragma once
// The pure rules behind proxy_for_address: reading the system's proxy texts
// and bypass lists. Shared by both systems so that each is tested everywhere.
#include <string>
#include <string_view>

namespace plateforme::mandataire {

// Scheme (lower case) and host (lower case, no port, no brackets) of an address.
std::string url_scheme(std::string_view url);
std::string url_host(std::string_view url);

// Windows' proxy text: "host:port", "http=h:p;https=h2:p2", entries separated
// by ';' or white space, PAC results already reduced to "host:port". The
// entry for the scheme, else the first without a scheme, as
// "http://host:port" ("socks4://" for a socks= entry); "" when none applies.
std::string pick_proxy(std::string_view list, std::string_view scheme);

// Windows' bypass list: entries separated by ';', ',' or white space, '*'
// wildcards, "<local>" for host names without a dot; letter case ignored.
bool windows_bypass_matches(std::string_view list, std::string_view host);

// libcurl's no_proxy: "*" for every host, else comma-separated names that
// match the host itself or any of its sub-domains (a leading dot is allowed).
bool no_proxy_matches(std::string_view list, std::string_view host);

}  // namespace plateforme::mandataire
