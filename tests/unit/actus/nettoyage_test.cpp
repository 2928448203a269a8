/*
 * Tests the text cleaning of news posts and the link checks. clean_news_html strips tags, drops
 * script and style content, decodes a fixed set of entities and collapses white space.
 * is_news_link accepts only links to the news site, either the production one or a development
 * override made by news_site. open_site_page_address adds the player's language to an accepted
 * link and refuses any other link with a message.
 */
#include <gtest/gtest.h>

#include "actus/nettoyage.hpp"

using namespace actus;

TEST(CleanNewsHtml, Table) {
  // From the table: p, br, li, h4 and div tags become a space, while span and h5 vanish. Entities
  // are case-sensitive and decoded once, so &amp;nbsp; leaves &nbsp;. Tab, newline and U+0085
  // references become spaces, while control, null, C1, surrogate or out-of-range values stay as
  // written. A reference name of ten bytes is read and one of eleven is not. A '<' that is never
  // closed drops the rest of the text.
  struct Case {
    const char* html;
    const char* text;
  } cases[] = {
      {"Patch&nbsp;1.2&nbsp;&amp;&nbsp;fixes", "Patch 1.2 & fixes"},
      {"<p>Bonjour</p><p>le monde</p>", "Bonjour le monde"},
      {"a<span>b</span>c", "abc"},
      {"x<script>var a=1;</script>y", "xy"},
      {"x<SCRIPT type=\"t\">a<p>b</p>&amp;</Script >y", "xy"},
      {"x<style>p{}</style>y<style>", "xy"},
      {"a<br/>b<BR />c<li class=\"x\">d</li><h4>e</h4><h5>f</h5>g", "a b c d e fg"},
      {"a</div>b<//p>c", "a b c"},
      {"Suite [&hellip;]", "Suite"},
      {"Suite&nbsp;[&hellip;]", "Suite"},
      {"Lire [ &hellip;]", "Lire"},
      {"Fin[&#8230;]suite", "Finsuite"},
      {"Texte&hellip;", "Texte\u2026"},
      {"&#233;t&#xE9;", "\u00e9t\u00e9"},
      {"&#X41;&#x1F600;", "A\U0001F600"},
      {"a&#9;b&#10;c&#x85;d", "a b c d"},
      {"&#7;", "&#7;"},
      {"&#0;&#x9F;&#xD800;&#x110000;", "&#0;&#x9F;&#xD800;&#x110000;"},
      {"&#x;&#;&;", "&#x;&#;&;"},
      {"&unknown;", "&unknown;"},
      {"&AMP;", "&AMP;"},
      {"AT&T", "AT&T"},
      {"&verylongname;", "&verylongname;"},
      {"&#000000065;", "A"},  // ten bytes of name
      {"&#0000000065;", "&#0000000065;"},  // eleven
      {"&amp;nbsp;", "&nbsp;"},
      {"&laquo;&nbsp;Citation&nbsp;&raquo; &rsquo;&lsquo;&rdquo;&ldquo;&mdash;&ndash;",
       "\u00ab Citation \u00bb \u2019\u2018\u201d\u201c\u2014\u2013"},
      {"&lt;b&gt; &quot;&apos; &egrave;&agrave;&ccedil;&ecirc;&eacute;", "<b> \"' \u00e8\u00e0\u00e7\u00ea\u00e9"},
      {"a < b", "a"},
      {"  \u00a0 espaces\t\n multiples\u2003  ", "espaces multiples"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_news_html(c.html), c.text) << c.html;
}

// The endings are removed in order, each wherever it occurs, and a removal can
// join the pieces of a later ending; a hostile text made of nothing else (as
// large as a post may be) is removed whole in one pass per ending.
TEST(CleanNewsHtml, ReadMoreEndingsEverywhere) {
  const std::string ellipsis = "\u2026";
  struct Case {
    std::string html;
    std::string text;
  } cases[] = {
      {"a [ &hellip;]b [&hellip;]c[&hellip;]d", "abcd"},
      {"a [ [ &hellip;]&hellip;]b", "ab"},  // the first removal makes " […]", removed by the second
      {"a[[&hellip;]&hellip;]b", "a[" + ellipsis + "]b"},  // each pass reads on after what it removed
      {"a[ &hellip;]b", "a[ " + ellipsis + "]b"},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_news_html(c.html), c.text) << c.html;

  std::string hostile;
  while (hostile.size() < 512 * 1024) hostile += "x [&hellip;]";
  // Each piece is 12 bytes and the text is built of whole pieces, so the division is exact and
  // gives one x per piece.
  std::string expected(hostile.size() / std::string("x [&hellip;]").size(), 'x');
  EXPECT_EQ(clean_news_html(hostile), expected);
}

TEST(IsNewsLink, ProductionSite) {
  struct Case {
    const char* link;
    bool accepted;
  } cases[] = {
      {"https://velmora-online.example", true},
      {"https://velmora-online.example/", true},
      {"https://velmora-online.example/notes/1-2?x=1#haut", true},
      {"https://velmora-online.example?p=3", true},
      {"https://velmora-online.example#top", true},
      {"HTTPS://VELMORA-ONLINE.EXAMPLE/x", true},
      {"HtTpS://www.Velmora-Online.example/x", true},
      {"http://velmora-online.example/", false},
      {"https://velmora-online.example:443/", false},
      {"https://user@velmora-online.example/", false},
      {"https://velmora-online.example\\@evil.example/", false},
      {"https://velmora-online.example/a b", false},
      {"https://velmora-online.example/\ta", false},
      {"https://velmora-online.example/\u00a0", false},
      {"https://velmora-online.example/\u0085", false},
      {"https://velmora-online.example/\x7f", false},
      {" https://velmora-online.example/", false},
      {"https://evilvelmora-online.example/", false},
      {"https://evil.velmora-online.example/", false},
      {"https://www.www.velmora-online.example/", false},
      {"https://velmora-online.example.evil.example/", false},
      {"https:///velmora-online.example", false},
      {"https://", false},
      {"velmora-online.example", false},
      {"", false},
      {"https://velmora-online.example/\xff", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_news_link(c.link), c.accepted) << c.link;
}

TEST(IsNewsLink, DevelopmentOverride) {
  // The third address is the site override and the last flag turns it on; the resulting base keeps
  // no trailing slash.
  config::ServerAddresses addresses{"", "", "http://127.0.0.1:8123/", true};
  NewsSite site = news_site(addresses);
  EXPECT_EQ(site.base, "http://127.0.0.1:8123");
  // Under the override the scheme, host and port must match it exactly, so another port, https, or
  // localhost for the same machine are all refused.
  struct Case {
    const char* link;
    bool accepted;
  } cases[] = {
      {"http://127.0.0.1:8123/?rest_route=/wp/v2/posts", true},
      {"HTTP://127.0.0.1:8123", true},
      {"http://127.0.0.1:8124/", false},
      {"http://127.0.0.1/", false},
      {"https://127.0.0.1:8123/", false},
      {"http://localhost:8123/", false},
      {"http://u@127.0.0.1:8123/", false},
      {"https://velmora-online.example/", false},  // the override replaces the production host
  };
  for (const auto& c : cases) EXPECT_EQ(is_news_link(c.link, site), c.accepted) << c.link;

  // Without the flag the override address is ignored and the production base comes back.
  addresses.site_overridden = false;
  EXPECT_EQ(news_site(addresses).base, "https://velmora-online.example");
  EXPECT_FALSE(news_site(addresses).overridden);
}

TEST(OpenSitePage, LanguageAdded) {
  const NewsSite site = production_site();
  // Trailing slashes shrink to one, a bare host gains a slash, and an existing query is extended
  // with &lang= instead of ?lang=.
  struct Case {
    const char* address;
    commun::Langue language;
    std::string opened;
  } cases[] = {
      {"https://velmora-online.example/boutique/", commun::Langue::fr, "https://velmora-online.example/boutique/?lang=fr"},
      {"https://velmora-online.example///", commun::Langue::en, "https://velmora-online.example/?lang=en"},
      {"https://velmora-online.example", commun::Langue::fr, "https://velmora-online.example/?lang=fr"},
      {"https://www.velmora-online.example/?p=12", commun::Langue::en,
       "https://www.velmora-online.example/?p=12&lang=en"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(open_site_page_address(c.address, c.language, site), c.opened);
  }
  // A link off the site gives an error naming that link instead of an address.
  auto refused = open_site_page_address("https://evil.example/x", commun::Langue::fr, site);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "lien refusé (hors du site) : https://evil.example/x");
}
