// The news column's rules, as tables of cases.
#include <gtest/gtest.h>

#include "interface/colonne_actus_regles.hpp"

using namespace interface;
using namespace interface::panels;
using commun::Langue;

// Read together, the rows fit featured = body − 250 kept within 200…300 and card = body − featured
// − 72 kept within 130…172. For example, 420 gives featured 200 and card 420 − 200 − 72 = 148,
// while 480 gives 230 and a card of 178 cut to 172. A body of 0 lands on both lower limits, and
// 1000 on both upper ones.
TEST(NewsLayout, HeightsFollowTheBodyWithinTheirLimits) {
  struct Case {
    float body, featured, card;
  } cases[] = {
      {550, 300, 172},  // both upper limits
      {400, 200, 130},  // both lower limits
      {480, 230, 172},
      {420, 200, 148},
      {470, 220, 172},
      {1000, 300, 172},
      {0, 200, 130},
  };
  for (const auto& k : cases) {
    const NewsHeights h = news_heights(k.body);
    EXPECT_FLOAT_EQ(h.featured, k.featured) << k.body;
    EXPECT_FLOAT_EQ(h.card, k.card) << k.body;
  }
  // A featured height of 270 is the step for the text's top: 32 from 270 upward, 22 one point
  // below it. The title size is checked at 270 and at the 200 floor.
  EXPECT_FLOAT_EQ(featured_text_top(270), 32);
  EXPECT_FLOAT_EQ(featured_text_top(269), 22);
  EXPECT_FLOAT_EQ(featured_title_size(270), 40);
  EXPECT_FLOAT_EQ(featured_title_size(200), 32);
}

TEST(NewsLayout, LineCountsAreRoundedDownAndBounded) {
  // (text height − 14 − 46 − 8 − used) / 24 within 0…4.
  struct Excerpt {
    float height, used;
    int lines;
  } excerpts[] = {{224, 60, 4}, {224, 100, 2}, {224, 109, 1}, {224, 132, 1}, {224, 133, 0},
                  {500, 0, 4},  {50, 0, 0},    {224, 500, 0}};
  // Here 224 − 14 − 46 − 8 = 156. With 60 used that leaves 96, or 4 lines. With 100 used it leaves
  // 56, rounded down to 2. At 133 the 23 left is less than one 24-high line, so 0. A height of 50
  // goes negative and stays at 0, and 500 is cut to 4.
  for (const auto& k : excerpts) EXPECT_EQ(excerpt_lines(k.height, k.used), k.lines) << k.height << " " << k.used;
  // (content height − 30 − used) / 20 within 1…3.
  struct Card {
    float height, used;
    int lines;
  } cards[] = {{94, 19, 2}, {100, 0, 3}, {200, 0, 3}, {40, 19, 1}, {0, 0, 1}, {89, 19, 2}, {88, 19, 1}};
  // With 19 used, 94 leaves 45 (2 lines), 89 leaves exactly 40 (2 lines) and 88 leaves 39 (1
  // line). A height of 0 still gives 1, the floor, and 100 or more stops at 3.
  for (const auto& k : cards) EXPECT_EQ(card_title_lines(k.height, k.used), k.lines) << k.height << " " << k.used;
  // The featured title never pushes the button out of the text area.
  EXPECT_EQ(featured_title_lines(134, 30, 31.36f), 1);
  EXPECT_EQ(featured_title_lines(224, 30, 39.2f), 3);
  // Even a 10-high area keeps one line, so the title always has at least one. A taller line height
  // (39.2) still allows three lines in a 224-high area.
  EXPECT_EQ(featured_title_lines(10, 30, 39.2f), 1);
}

TEST(NewsLayout, CardsWithoutPictureShowDifferentPartsOfTheBackground) {
  // Positions 0, 1 and 2 get the focuses that the panel tests expect for the first two news cards
  // and the next one, so cards side by side crop different parts of one picture.
  EXPECT_FLOAT_EQ(card_background_focus_x(0), 0.15f);
  EXPECT_FLOAT_EQ(card_background_focus_x(1), 0.55f);
  EXPECT_FLOAT_EQ(card_background_focus_x(2), 0.9f);
}

TEST(NewsLayout, TheTabChoosesThePosts) {
  // Posts get ids 1 to 5, and only ids 2 and 5 (indices 1 and 4) are patch notes.
  std::vector<actus::Article> posts(5);
  for (std::size_t i = 0; i < posts.size(); ++i) {
    posts[i].id = i + 1;
    posts[i].estNote = i == 1 || i == 4;
  }
  auto ids = [](const std::vector<const actus::Article*>& shown) {
    std::vector<std::uint64_t> out;
    for (auto* p : shown) out.push_back(p->id);
    return out;
  };
  // The news tab keeps every post in its given order. The patch-notes tab keeps only the flagged
  // ones.
  EXPECT_EQ(ids(shown_posts(posts, NewsTab::news)), (std::vector<std::uint64_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(ids(shown_posts(posts, NewsTab::patch_notes)), (std::vector<std::uint64_t>{2, 5}));
  posts[1].estNote = posts[4].estNote = false;
  // With no flagged post the patch-notes tab comes back empty rather than falling back to all
  // posts.
  EXPECT_TRUE(shown_posts(posts, NewsTab::patch_notes).empty());
}

TEST(NewsLayout, WelcomeTextsByNewsState) {
  // Each news state has its own welcome text, and each text carries both a French and an English
  // form.
  EXPECT_EQ(welcome_text(NewsState::loading).fr, "Chargement des nouveautés…");
  EXPECT_EQ(welcome_text(NewsState::done).en, "No news yet: follow the game on its website.");
  EXPECT_EQ(welcome_text(NewsState::failed).fr,
            "Les nouveautés du jeu s'afficheront ici dès que le site sera joignable.");
}

TEST(Dates, LongAndShortInBothLanguages) {
  struct Case {
    const char* date;
    const char* long_fr;
    const char* long_en;
    const char* short_fr;
    const char* short_en;
  } cases[] = {
      {"2025-01-12", "12 janvier 2025", "January 12, 2025", "12 janv.", "Jan 12"},
      {"2025-02-01", "1 février 2025", "February 1, 2025", "1 févr.", "Feb 1"},
      {"2024-07-04", "4 juillet 2024", "July 4, 2024", "4 juil.", "Jul 4"},
      {"2024-08-15", "15 août 2024", "August 15, 2024", "15 août", "Aug 15"},
      {"2024-09-30", "30 septembre 2024", "September 30, 2024", "30 sept.", "Sep 30"},
      {"2024-12-31", "31 décembre 2024", "December 31, 2024", "31 déc.", "Dec 31"},
      {"2025-03-20T09:30:00", "20 mars 2025", "March 20, 2025", "20 mars", "Mar 20"},
      // Dates that cannot be read show nothing.
      {"", "", "", "", ""},
      {"2025-13-01", "", "", "", ""},
      {"2025-00-10", "", "", "", ""},
      {"2025-01-32", "", "", "", ""},
      {"2025-01-00", "", "", "", ""},
      {"2025/01/12", "", "", "", ""},
      {"25-01-12", "", "", "", ""},
      {"2025-1-12", "", "", "", ""},
      {"2025-01-1x", "", "", "", ""},
  };
  // Every readable case gives four strings, and text after the day (a time) is ignored. Each
  // unreadable case (month 0 or 13, day 0 or 32, other separators, a two-digit year, a one-digit
  // month, a non-digit day, empty) gives an empty string in all four forms.
  for (const auto& k : cases) {
    EXPECT_EQ(long_date(k.date, Langue::fr), k.long_fr) << k.date;
    EXPECT_EQ(long_date(k.date, Langue::en), k.long_en) << k.date;
    EXPECT_EQ(short_date(k.date, Langue::fr), k.short_fr) << k.date;
    EXPECT_EQ(short_date(k.date, Langue::en), k.short_en) << k.date;
  }
}

TEST(PostText, InvisibleFormattingIsLeftOut) {
  struct Case {
    const char* text;
    const char* drawn;
  } cases[] = {
      {"Bonjour", "Bonjour"},
      {"\u202E\u200F\u202Babc\u202C", "abc"},
      {"a\u200Db\uFE0Fc\uFEFFd\u2066e\u2069", "abcde"},
      {"\U0001F9D9\u200D\u2642\uFE0F", "\U0001F9D9\u2642"},
      {"\xFF" "a\xC3", "\uFFFDa\uFFFD"},
      {"é\u00ADt\u00E9", "été"},
      {"   ", "   "},
      {"", ""},
  };
  // Direction marks, joiners, variation selectors, byte-order marks, isolates and soft hyphens are
  // dropped, while visible characters, including the ones inside an emoji sequence, stay. Each
  // invalid byte becomes one U+FFFD. Spaces alone and the empty string pass through unchanged.
  for (const auto& k : cases) EXPECT_EQ(drawn_post_text(k.text), k.drawn) << k.text;
}
