// The header's rules: which community text fits.
#include <gtest/gtest.h>

#include "interface/entete_regles.hpp"

using namespace interface;
using namespace interface::panels;

// Candidates run from longest to shortest: three with a member count (full phrase, count alone,
// bare name) and two without one. The count takes a narrow no-break space as the thousands
// separator. French uses the singular for 0 and 1 and the plural from 2.
TEST(Community, CandidatesWithAndWithoutACount) {
  auto one = community_candidates(1);
  ASSERT_EQ(one.size(), 3u);
  EXPECT_EQ(one[0].fr, "Rejoignez la communauté · 1 membre");
  EXPECT_EQ(one[0].en, "Join the community · 1 member");
  EXPECT_EQ(one[1].en, "1 member");
  EXPECT_EQ(one[2].fr, "Discord");
  auto many = community_candidates(1500);
  EXPECT_EQ(many[0].fr, "Rejoignez la communauté · 1\u202F500 membres");
  EXPECT_EQ(many[1].en, "1\u202F500 members");
  EXPECT_EQ(community_candidates(0)[1].fr, "0 membre");
  EXPECT_EQ(community_candidates(2)[1].fr, "2 membres");
  auto none = community_candidates(std::nullopt);
  ASSERT_EQ(none.size(), 2u);
  EXPECT_EQ(none[0].fr, "Rejoignez la communauté");
  EXPECT_EQ(none[0].en, "Join the community");
  EXPECT_EQ(none[1].en, "Discord");
}

TEST(Community, TheFirstTextThatFitsThenTheIconAloneThenNothing) {
  // Room = d − 16 − 22 − 2 × 8 − 24 = d − 78; a text needs its width + 17.2.
  const std::vector<float> widths{200, 80, 50};
  struct Case {
    float distance;
    CommunityChoice choice;
  } cases[] = {
      {400, {true, 0}},
      {296, {true, 0}},
      {295, {true, 1}},
      {176, {true, 1}},
      {175, {true, 2}},
      {146, {true, 2}},
      {145, {true, std::nullopt}},  // the icon alone
      {50, {true, std::nullopt}},   // d − 16 = 34
      {49.9f, {false, std::nullopt}},
      {-10, {false, std::nullopt}},
  };
  // With a margin of 8, distance 296 leaves 218 ≥ 200 + 17.2, so the first text fits. 295 leaves
  // 217 < 217.2, so the second is used. 145 leaves 67, below 50 + 17.2, so only the icon is drawn.
  // Under 50 even the icon has no room.
  for (const auto& k : cases) {
    EXPECT_EQ(choose_community_text(k.distance, 8, widths), k.choice) << k.distance;
  }
}
