#pragma once
// The website's pages the panels open.
#include <string>
#include <string_view>

namespace interface::panels {

enum class SitePage { root, account, patch_notes, cards };
// The page's address from the website's root (no trailing '/').
std::string site_page(std::string_view root, SitePage page);

}  // namespace interface::panels
