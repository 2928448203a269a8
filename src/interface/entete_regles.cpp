/*
 * Chooses the community text that fits in the header between the tabs and the account area.
 * community_candidates builds the texts longest first, with the member count when there is one.
 * choose_community_text takes the first of them whose width, icon included, fits in the room left
 * beside the tabs. When none fits, the link is still drawn without a text if at least 34 remains
 * past the first 16.
 */
#include "interface/entete_regles.hpp"

#include "maintenance/maintenance.hpp"

namespace interface::panels {

std::vector<commun::BilingualText> community_candidates(std::optional<std::uint64_t> members) {
  // Without a member count only two candidates exist: the plain invitation, then "Discord".
  if (!members) return {{"Rejoignez la communauté", "Join the community"}, {"Discord", "Discord"}};
  const std::string count = maintenance::group_digits(*members);
  // Zero and one member both read in the singular ("1 member", "0 member").
  const std::string_view plural = *members >= 2 ? "s" : "";
  return {
      commun::fill_pair("Rejoignez la communauté · {} membre{}", "Join the community · {} member{}", count, plural),
      commun::fill_pair("{} membre{}", "{} member{}", count, plural),
      {"Discord", "Discord"},
  };
}

// Fixed margins and two item spacings are taken off. With distance 300 and spacing 8: 300 − 16 −
// 22 − 16 − 24 = 222.
float community_text_room(float distance, float item_spacing) { return distance - 16 - 22 - 2 * item_spacing - 24; }

float community_candidate_width(float text_width) { return text_width + 6 + 11.2f; }

CommunityChoice choose_community_text(float distance, float item_spacing, std::span<const float> text_widths) {
  CommunityChoice choice;
  const float room = community_text_room(distance, item_spacing);
  for (std::size_t i = 0; i < text_widths.size(); ++i) {
    // The candidates are ordered longest first, so the first fit is the longest text that fits. A
    // text 200 wide takes 217.2, which fits in 222.
    if (community_candidate_width(text_widths[i]) <= room) {
      choice.text = i;
      break;
    }
  }
  choice.drawn = choice.text.has_value() || distance - 16 >= 34;
  return choice;
}

}  // namespace interface::panels
