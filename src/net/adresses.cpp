/*
 * Builds request addresses and the plain GET, HEAD and JSON POST requests.
 */
#include <algorithm>

#include "commun/utf8.hpp"
#include "net/net.hpp"

namespace net {

std::string join_address(std::string_view base, std::string_view path) {
  std::string trimmed_path = commun::trim(path);
  // A manifest may name a download on another host.
  if (commun::starts_with_ascii_ci(trimmed_path, "https://") || commun::starts_with_ascii_ci(trimmed_path, "http://")) {
    return trimmed_path;
  }
  std::string joined = commun::trim(base);
  while (!joined.empty() && joined.back() == '/') joined.pop_back();
  std::size_t first = trimmed_path.find_first_not_of('/');
  joined += '/';
  if (first != std::string::npos) joined.append(trimmed_path, first);
  return joined;
}

Request get_request(std::string url) {
  Request request;
  request.url = std::move(url);
  return request;
}

Request head_request(std::string url) {
  Request request;
  request.method = "HEAD";
  request.url = std::move(url);
  return request;
}

Request post_json_request(std::string url, std::string body) {
  Request request;
  request.method = "POST";
  request.url = std::move(url);
  request.headers.emplace_back("Content-Type", "application/json");
  request.body = std::move(body);
  return request;
}

void add_accept_language(Request& request, std::string_view code) {
  // Any Accept-Language header, whatever its case, is removed first, so the request carries only
  // one.
  std::erase_if(request.headers,
                [](const auto& header) { return commun::ascii_lower(header.first) == "accept-language"; });
  request.headers.emplace_back("Accept-Language", std::string(code));
}

}  // namespace net
