// The website's pages the panels open.
#include <gtest/gtest.h>

#include "interface/pages_site.hpp"

using namespace interface;
using namespace interface::panels;

// A slash is added after a root that lacks one and is not doubled when it is there. Each page
// other than the root adds its own vmr query value, and the root comes back exactly as given.
TEST(SitePages, FromTheWebsiteRoot) {
  EXPECT_EQ(site_page("https://velmora.example", SitePage::root), "https://velmora.example");
  EXPECT_EQ(site_page("https://velmora.example/", SitePage::account), "https://velmora.example/?vmr=compte");
  EXPECT_EQ(site_page("http://127.0.0.1:8123", SitePage::patch_notes), "http://127.0.0.1:8123/?vmr=notes");
  EXPECT_EQ(site_page("https://velmora.example", SitePage::cards), "https://velmora.example/?vmr=cartes");
}
