#pragma once
// The proxy of each request: what the user's system settings say (see
// plateforme::proxy_for_address), put on the libcurl handle, and the text of
// a failure that the proxy itself caused. Internal to the HTTP client.
#include <curl/curl.h>

#include <optional>
#include <string>

namespace net::detail {

// Sets the proxy for `url` on the handle; the log says which proxy requests
// go through each time that changes. Returns the proxy ("" when direct).
std::string apply_system_proxy(CURL* easy, const std::string& url);

// The request could not reach its proxy (`result` and no answer from it):
// the system's configuration is told, so that the next request to that
// address tries its list's next proxy.
void note_proxy_failure(CURL* easy, CURLcode result, const std::string& url, const std::string& proxy);

// When the proxy refused the request (authentication asked and not given,
// status 407), the failure's text naming it; otherwise none.
std::optional<std::string> proxy_refusal(CURL* easy, const std::string& proxy, int status);

}  // namespace net::detail
