// The header's content: the emblem and title, the news tabs and the website
// tab, the community link, and the account area at the right end.
#include <algorithm>
#include <array>

#include "interface/entete_regles.hpp"
#include "interface/pages_site.hpp"
#include "interface/panneaux.hpp"
#include "interface/reperes.hpp"
#include "theme/accessibilite.hpp"
#include "theme/theme.hpp"

namespace interface {

namespace {

namespace c = theme::colours;
using commun::pick;

// The emblem is 34 wide and 41 high, the 100 × 120 grid scaled down.
const ImVec2 emblem_size(34, 41);

// The emblem, drawn from its shapes on a 100 × 120 grid.
void emblem(ImDrawList* draw, ImVec2 min) {
  // Maps grid units to pixels: x scales by 34/100, y by 41/120.
  auto at = [&](float x, float y) { return ImVec2(min.x + x * emblem_size.x / 100, min.y + y * emblem_size.y / 120); };
  const std::array<ImVec2, 6> outer{at(50, 3), at(89, 33), at(77, 98), at(50, 117), at(23, 98), at(11, 33)};
  const std::array<ImVec2, 6> inner{at(50, 21), at(71, 39), at(64, 85), at(50, 97), at(36, 85), at(29, 39)};
  const std::array<ImVec2, 4> facet{at(50, 3), at(89, 33), at(50, 40), at(11, 33)};
  // Drawing order matters: the lighter top facet goes over the outer shape, then the inner face
  // covers the centre.
  draw->AddConvexPolyFilled(outer.data(), 6, c::gold.u32());
  draw->AddConvexPolyFilled(facet.data(), 4, c::gold_light.u32());
  draw->AddConvexPolyFilled(inner.data(), 6, c::raised.u32());
  draw->AddPolyline(inner.data(), 6, c::gold_dark.u32(), ImDrawFlags_Closed, 1);
  // Each outer corner is joined to the matching inner corner, giving six bevel edges.
  for (std::size_t i = 0; i < 6; ++i) draw->AddLine(outer[i], inner[i], c::gold_dark.u32(), 1);
  const ImVec2 centre = at(50, 59);
  const std::array<ImVec2, 4> corners{at(53.5f, 55), at(53.5f, 63), at(46.5f, 63), at(46.5f, 55)};
  const std::array<ImVec2, 4> tips{at(66, 59), at(50, 78), at(34, 59), at(50, 40)};
  // Each pass fills one point of a four-pointed star from the centre, through a corner, out to a
  // tip and back by the next corner. The modulo wraps the last point back to the first corner.
  for (std::size_t i = 0; i < 4; ++i) {
    const std::array<ImVec2, 4> point{centre, corners[i], tips[i], corners[(i + 1) % 4]};
    draw->AddConvexPolyFilled(point.data(), 4, c::gold_light.u32());
  }
}

// A tab with `icon` set is drawn with an external-link icon, can never show as selected, and opens
// the site page instead of switching tabs.
struct Tab {
  const char* id;
  const char* landmark;
  std::string text;
  bool icon;
};

void community_icon(ImDrawList* draw, ImVec2 min, bool hovered) {
  const float side = 22;
  // The icon is laid out on a 24-unit grid and scaled to 22 pixels.
  auto at = [&](float x, float y) { return ImVec2(min.x + x * side / 24, min.y + y * side / 24); };
  const theme::Colour colour = hovered ? c::text : c::patch_blue;
  const ImVec2 body_min = at(3, 5);
  const ImVec2 body_max = at(21, 17);
  draw->AddRectFilled(body_min, body_max, colour.u32(), 0.4f * (body_max.y - body_min.y));
  draw->AddTriangleFilled(at(6, 15), at(11, 16), at(6, 20), colour.u32());
  // Two circles in the body colour sit on the bubble.
  draw->AddCircleFilled(at(9, 11), 1.7f * side / 24, c::body.u32());
  draw->AddCircleFilled(at(15, 11), 1.7f * side / 24, c::body.u32());
}

std::optional<Intent> community_link(const AppState& state, float from, float to, float centre_y) {
  const auto& community = state.status.last().community;
  // With no community data, neither the text nor the icon is drawn.
  if (!community) return std::nullopt;
  const std::vector<commun::BilingualText> candidates = panels::community_candidates(community->members);
  const theme::TextStyle style{theme::Family::proportional, 14, 0, 0};
  std::vector<std::string> texts;
  std::vector<float> widths;
  for (const auto& candidate : candidates) {
    texts.push_back(pick(candidate));
    widths.push_back(theme::measure_text(texts.back(), style).x);
  }
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  // Chooses among the measured texts for the width between `from` and `to`: a candidate's index,
  // or icon only, or nothing when `drawn` is false.
  const panels::CommunityChoice choice = panels::choose_community_text(to - from, spacing, widths);
  if (!choice.drawn) return std::nullopt;

  const std::string hover = pick("Rejoignez la communauté sur Discord", "Join the community on Discord");
  bool clicked = false;
  // Layout runs leftward from 16 inside the right edge: the text first, then the icon to its left.
  float right = to - 16;
  if (choice.text) {
    const float width = panels::community_candidate_width(widths[*choice.text]);
    ImGui::SetCursorScreenPos(ImVec2(right - width, centre_y - 7));
    clicked = theme::external_link(texts[*choice.text] + "##communaute", 14);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", hover.c_str());
    landmarks::note_last_item("lien-communaute", texts[*choice.text]);
    theme::a11y::name_last("lien-communaute");
    theme::a11y::set_last_description(hover);
    right -= width + spacing;
  }
  // A 22 × 22 square, vertically centred on the header.
  const ImRect icon(ImVec2(right - 22, centre_y - 11), ImVec2(right, centre_y + 11));
  bool hovered = false;
  if (hot_zone("##icone-communaute", icon, &hovered)) clicked = true;
  if (hovered) ImGui::SetTooltip("%s", hover.c_str());
  community_icon(ImGui::GetWindowDrawList(), icon.Min, hovered);
  landmarks::note("icone-communaute", icon.Min, icon.Max);
  // Icon only: its spoken name is the hover text.
  theme::a11y::name_last("icone-communaute", hover);
  theme::a11y::set_last_role(theme::a11y::Role::link);
  // With no text shown, the link's landmark falls back to the icon's rectangle.
  if (!choice.text) landmarks::note("lien-communaute", icon.Min, icon.Max, "icone");
  if (clicked) return intent::OpenCommunity{community->link};
  return std::nullopt;
}

}  // namespace

// The ID is taken from the current window, so it must be unique within it. `hovered` is written on
// every call and must not be null. The hand cursor is set only while hovered.
bool hot_zone(const char* id, const ImRect& rect, bool* hovered) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const theme::HandButton button = theme::hand_button(window->GetID(id), rect);
  *hovered = button.hovered;
  if (*hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  return button.clicked;
}

// Lays out from the left edge: emblem, title, then the three tabs, each starting where the last
// ended. The account area is placed from the right end and reports its left edge. The community
// link then fills the gap between the tabs and that edge. At most one intent is returned per
// frame, and a later source overwrites an earlier one: account over tab, community over both.
std::optional<Intent> header(AppState& state, const ImRect& area) {
  std::optional<Intent> request;
  ImDrawList* draw = ImGui::GetWindowDrawList();
  const float centre_y = area.GetCenter().y;
  float x = area.Min.x;

  emblem(draw, ImVec2(x, centre_y - emblem_size.y / 2));
  x += emblem_size.x + 4;

  const theme::TextStyle title_style{theme::Family::lato_black, 24, 0, 0};
  const theme::TextStyle online_style{theme::Family::bebas, 13, 7.8f, 0};
  const ImVec2 title_size = theme::measure_text("VELMORA", title_style);
  const ImVec2 online_size = theme::measure_text("ONLINE", online_style);
  const float title_top = centre_y - 22;
  theme::draw_text(draw, ImVec2(x, title_top), "VELMORA", title_style, c::gold_light);
  // ONLINE is centred under the title after one 7.8 letter spacing is taken off its measured
  // width. It sits 2 above the title's bottom.
  theme::draw_text(draw, ImVec2(x + title_size.x / 2 - (online_size.x - 7.8f) / 2, title_top + title_size.y - 2),
                   "ONLINE", online_style, c::gold_light);
  x += title_size.x + 30;

  const theme::TextStyle tab_style{theme::Family::bebas, 22, 1.32f, 0};
  const std::array<Tab, 3> tabs{
      Tab{"##onglet-nouveautes", "onglet-nouveautes", pick("Nouveautés", "News"), false},
      Tab{"##onglet-notes", "onglet-notes", pick("Notes de mise à jour", "Patch notes"), false},
      Tab{"##onglet-site", "onglet-site", pick("Site", "Website"), true},
  };
  for (std::size_t i = 0; i < tabs.size(); ++i) {
    const Tab& tab = tabs[i];
    const ImVec2 text_size = theme::measure_text(tab.text, tab_style);
    // 14 of padding on each side of the text, plus 20 more for the website tab's icon.
    const ImRect rect(ImVec2(x, centre_y - 18), ImVec2(x + text_size.x + 28 + (tab.icon ? 20 : 0), centre_y + 18));
    // The tab index is compared with `news_tab` as a number, which matches the assignment below:
    // index 0 is news and index 1 is patch notes.
    const bool selected = !tab.icon && static_cast<std::size_t>(state.news_tab) == i;
    bool hovered = false;
    const bool clicked = hot_zone(tab.id, rect, &hovered);
    const theme::Colour colour = selected || hovered ? c::text : c::secondary;
    const float text_top = centre_y - text_size.y / 2 + 2;
    theme::draw_text(draw, ImVec2(rect.Min.x + 14, text_top), tab.text, tab_style, colour);
    if (tab.icon) {
      theme::draw_icon(draw, theme::Icon::external_link, ImVec2(rect.Min.x + 14 + text_size.x + 6, centre_y - 7), 14,
                       colour);
    }
    if (selected) {
      // A 3-high underline along the header's bottom, inset 14 on each side and short of the
      // icon's 20.
      draw->AddRectFilled(ImVec2(rect.Min.x + 14, area.Max.y - 3),
                          ImVec2(rect.Max.x - 14 - (tab.icon ? 20 : 0), area.Max.y), c::gold.u32(), 2);
    }
    landmarks::note(tab.landmark, rect.Min, rect.Max, selected ? "choisi" : "libre");
    theme::a11y::name_last(tab.landmark, tab.text);
    if (tab.icon) theme::a11y::set_last_role(theme::a11y::Role::link);
    else if (selected && theme::a11y::recording()) theme::a11y::set_last_description(pick("Onglet choisi", "Selected tab"));
    if (clicked) {
      if (tab.icon) {
        request = intent::OpenSitePage{panels::site_page(site_root(state), panels::SitePage::root)};
      } else {
        state.news_tab = i == 0 ? NewsTab::news : NewsTab::patch_notes;
      }
    }
    // Tabs touch: the next one starts at this one's right edge.
    x = rect.Max.x;
  }

  float account_left = area.Max.x;
  if (theme::a11y::recording()) theme::a11y::begin_group("zone-compte", theme::a11y::Role::group, pick("Compte", "Account"), area);
  if (auto asked = account_area(state, area, &account_left)) request = std::move(asked);
  theme::a11y::end_group(ImRect(ImVec2(account_left, area.Min.y), area.Max));
  // Runs last because it needs `account_left` to know how much room is left.
  if (auto asked = community_link(state, x, account_left, centre_y)) request = std::move(asked);
  return request;
}

}  // namespace interface
