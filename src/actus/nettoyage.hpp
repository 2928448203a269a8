#pragma once
// What comes from the website before it is shown, opened or fetched: HTML
// fragments become one line of plain text, and only the website's own
// addresses are accepted.
#include <expected>
#include <string>
#include <string_view>

#include "commun/langue.hpp"
#include "config/config.hpp"

namespace actus {

// The website the news come from: the production site, or the development
// override, which is then the only scheme and authority (port included) accepted.
struct NewsSite {
  std::string base;  // scheme and authority, no trailing '/'
  bool overridden = false;
};

NewsSite production_site();
NewsSite news_site(const config::ServerAddresses& addresses);

// Tags removed (block tags become a space, script and style dropped with
// their content), entities decoded, white space collapsed, WordPress's
// read-more endings removed.
std::string clean_news_html(std::string_view html);

// True for an https address on the website's host or its www. form, with no
// user name, port or backslash; under the development override, for that
// exact scheme and authority.
bool is_news_link(std::string_view text, const NewsSite& site);
bool is_news_link(std::string_view text);  // the production site

// The address to open in the browser for a website page, with the interface
// language added; a refused address gives the log line instead.
std::expected<std::string, std::string> open_site_page_address(std::string_view address, commun::Langue language,
                                                                const NewsSite& site);

}  // namespace actus
