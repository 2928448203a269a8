#pragma once
// The header's rules without a window: which community text fits beside the
// tabs.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "commun/langue.hpp"

namespace interface::panels {

// The community texts, longest first.
std::vector<commun::BilingualText> community_candidates(std::optional<std::uint64_t> members);
// The room left for the community text when the tabs end `distance` before
// the account area.
float community_text_room(float distance, float item_spacing);
// A candidate's width with its link icon: text + 6 + 11.2.
float community_candidate_width(float text_width);
struct CommunityChoice {
  bool drawn = false;                 // nothing at all when false
  std::optional<std::size_t> text;    // the candidate shown with the icon, if any
  bool operator==(const CommunityChoice&) const = default;
};
// `text_widths`: each candidate's width at size 14, in order.
CommunityChoice choose_community_text(float distance, float item_spacing, std::span<const float> text_widths);

}  // namespace interface::panels
