// The shortcuts card of the right column: three website pages.
#include <algorithm>
#include <array>

#include "interface/pages_site.hpp"
#include "interface/panneaux.hpp"
#include "interface/reperes.hpp"
#include "theme/accessibilite.hpp"
#include "theme/theme.hpp"

namespace interface {

namespace {

namespace c = theme::colours;
using commun::pick;

// Each row has a landmark id, a bilingual title and link text, and the site page the link opens.
struct Shortcut {
  const char* landmark;
  commun::BilingualText title;
  commun::BilingualText link;
  panels::SitePage page;
};

}  // namespace

// Three rows are drawn, with the title on the left and a link at the right end. A clicked link
// returns OpenSitePage for its page under the site root. Vertical item spacing is 8 inside the
// card.
std::optional<Intent> shortcuts_card(const AppState& state) {
  std::optional<Intent> request;
  const std::array<Shortcut, 3> rows{
      Shortcut{"raccourci-compte", {"Mon compte", "My account"}, {"Site", "Website"}, panels::SitePage::account},
      Shortcut{"raccourci-cartes", {"Cartes du jeu", "Game cards"}, {"Catalogue", "Catalogue"},
               panels::SitePage::cards},
      Shortcut{"raccourci-notes", {"Notes de mise à jour", "Patch notes"}, {"Toutes", "All"},
               panels::SitePage::patch_notes},
  };
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 8));
  theme::section_heading(pick("Raccourcis", "Shortcuts"));
  const theme::TextStyle style{theme::Family::proportional, 15, 0, 0};
  ImDrawList* draw = ImGui::GetWindowDrawList();
  const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  const float row_height = 28;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Shortcut& row = rows[i];
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    if (i > 0) {
      // The separator is 1 pixel high, 4 above each row after the first.
      draw->AddRectFilled(ImVec2(pos.x, pos.y - 4), ImVec2(pos.x + width, pos.y - 3), c::line.with_alpha(153).u32());
    }
    const std::string title = pick(row.title);
    const std::string link = pick(row.link);
    const ImVec2 title_size = theme::measure_text(title, style);
    theme::draw_text(draw, ImVec2(pos.x, pos.y + (row_height - title_size.y) / 2), title, style, c::secondary);
    // The width kept for the link is its text width plus 6 + 0.8 × 15 = 18. The link starts that
    // far from the row's right edge.
    const float link_width = theme::measure_text(link, style).x + 6 + 0.8f * 15;
    ImGui::SetCursorScreenPos(ImVec2(pos.x + width - link_width, pos.y + (row_height - 15) / 2));
    // The "##" + landmark suffix gives each link its own id, even if two texts were equal.
    if (theme::external_link(link + "##" + row.landmark, 15)) {
      request = intent::OpenSitePage{panels::site_page(site_root(state), row.page)};
    }
    landmarks::note_last_item(row.landmark, link);
    if (theme::a11y::recording()) theme::a11y::name_last(row.landmark, commun::fill("{} : {}", title, link));
    // The cursor goes back to the row's start, and a Dummy 28 high advances the layout by exactly
    // one row.
    ImGui::SetCursorScreenPos(pos);
    ImGui::Dummy(ImVec2(width, row_height));
  }
  ImGui::PopStyleVar();
  return request;
}

}  // namespace interface
