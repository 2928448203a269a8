// The status block: what the update engine is doing, in one title and one
// line, with an icon, a progress bar and, after a failure, the details link.
#include <algorithm>
#include <cmath>

#include "interface/bloc_statut_regles.hpp"
#include "interface/panneaux.hpp"
#include "interface/reperes.hpp"
#include "theme/accessibilite.hpp"
#include "theme/theme.hpp"

namespace interface {

namespace {

using namespace status_block;
namespace c = theme::colours;

// NavFlattened lets keyboard navigation move between this child's items and the parent's as one
// scope; scrolling and saved settings are off because the block is redrawn to fit the footer every
// frame.
constexpr ImGuiWindowFlags block_flags = ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar |
                                         ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoSavedSettings |
                                         ImGuiWindowFlags_NavFlattened;
// The status line's limit, cut to one line by lay_out when the account row is shown.
constexpr int line_max_lines = 2;

// Built once from the sizes in the rules header; lay_out and the draw functions must use the same
// styles, or the measured sizes won't match what is drawn.
const theme::TextStyle title_style{theme::Family::bebas, title_size, title_spacing, 0};
const theme::TextStyle line_style{theme::Family::proportional, line_size, 0, 0};
const theme::TextStyle notice_style{theme::Family::proportional, 15, 0, 0};
const theme::TextStyle link_style{theme::Family::proportional, details_link_size, 0, 0};
const theme::TextStyle account_style{theme::Family::proportional, account_notice_size, 0, 0};

// Every icon except the spinner is drawn straight onto the draw list at icon_size and in the given
// colour.
void draw_icon(ImDrawList* draw, StatusIcon icon, ImVec2 at, theme::Colour colour) {
  switch (icon) {
    case StatusIcon::check:
      theme::draw_icon(draw, theme::Icon::check, at, icon_size, colour);
      break;
    case StatusIcon::download:
      theme::draw_icon(draw, theme::Icon::download, at, icon_size, colour);
      break;
    case StatusIcon::warning:
      theme::draw_icon(draw, theme::Icon::warning, at, icon_size, colour);
      break;
    // The spinner is a widget placed at the cursor, so the cursor is moved and the spinner centred
    // in the icon square by half the size difference; it always uses gold_light, whatever colour
    // is passed.
    case StatusIcon::spinner: {
      const float inset = (icon_size - spinner_size) / 2;
      ImGui::SetCursorScreenPos(ImVec2(at.x + inset, at.y + inset));
      theme::spinner(spinner_size, c::gold_light);
      break;
    }
  }
}

// A text block as a layout item, recorded for the tests; the whole text as
// hover text when it had to be cut.
void place(const char* part, const std::string& text, const theme::TextBlock& block, const theme::TextStyle& style,
           theme::Colour colour, float& y, float x) {
  // Draws at (x, y), then moves y below the block plus item_gap, so callers stack rows by passing
  // the same y on.
  const ImVec2 at(x, y);
  theme::draw_text(ImGui::GetWindowDrawList(), at, block, style, colour);
  const ImVec2 end(x + block.width, y + block.height);
  text_landmarks::note("bloc-statut", part, at, end);
  // The tooltip with the whole text appears only when layout_text had to cut the text and the
  // mouse is over it; it wraps at 35 font sizes.
  if (block.cut && ImGui::IsMouseHoveringRect(at, end)) {
    ImGui::BeginTooltip();
    ImGui::PushTextWrapPos(ImGui::GetFontSize() * 35);
    ImGui::TextUnformatted(text.c_str());
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
  }
  y = end.y + item_gap;
}

// The block's texts laid out at its width, and the height they take.
struct Layout {
  // Fields left empty mean the row isn't drawn; needed is the height estimate used to centre the
  // rows vertically.
  theme::TextBlock title;
  std::optional<theme::TextBlock> notice;
  std::optional<std::string> account_text;
  std::optional<theme::TextBlock> account;
  std::string dismiss;
  ImVec2 dismiss_size;
  std::optional<theme::TextBlock> line;
  std::string link_text;
  float needed = 0;
};

Layout lay_out(const AppState& state, const StatusContent& content, float width) {
  Layout layout;
  // The title's width leaves room for the icon and the 8-pixel gap that draw_title_row puts
  // between them.
  layout.title = theme::layout_text(content.title, title_style, width - icon_size - 8, 1);
  if (state.notices.game_launch) layout.notice = theme::layout_text(*state.notices.game_launch, notice_style, width, 1);
  layout.link_text = details_link_text(state.details_open);
  // The account notice on one line, its dismiss link after it.
  layout.account_text = account_notice(state);
  layout.dismiss = dismiss_text();
  layout.dismiss_size = theme::measure_text(layout.dismiss, link_style);
  // The account text gets the width left after the dismiss link and its 12-pixel gap, clamped to
  // at least 1 so a narrow block never gives layout_text a zero or negative width.
  if (layout.account_text) {
    layout.account =
        theme::layout_text(*layout.account_text, account_style, std::max(width - layout.dismiss_size.x - 12, 1.0f), 1);
  }
  // With that row too, the line keeps to one line (cut, whole on hover) so
  // that everything stays within the footer.
  if (content.line) {
    layout.line = theme::layout_text(*content.line, line_style, width, layout.account ? 1 : line_max_lines);
  }

  // A wrapped line takes its extra lines on top of the rule's height.
  layout.needed = needed_height(content.bar != Bar::none, content.failed, layout.notice.has_value(),
                                layout.line.has_value(), layout.account.has_value());
  // needed_height counts a single line, so a wrapped line adds its height minus one line height;
  // two lines add exactly one line height.
  if (layout.line && layout.line->lines.size() > 1) layout.needed += layout.line->height - layout.line->line_height;
  return layout;
}

// The icon, then the title, vertically centred on each other.
void draw_title_row(const StatusContent& content, const theme::TextBlock& title, float x, float& y) {
  ImDrawList* draw = ImGui::GetWindowDrawList();
  // The row is as tall as the taller of the icon and the title, and each is centred in it.
  const float row = std::max(icon_size, title.height);
  draw_icon(draw, content.icon, ImVec2(x, y + (row - icon_size) / 2), content.title_colour);
  const ImVec2 title_at(x + icon_size + 8, y + (row - title.height) / 2);
  theme::draw_text(draw, title_at, title, title_style, content.title_colour);
  landmarks::note("titre-statut", title_at, ImVec2(title_at.x + title.width, title_at.y + title.height), content.title);
  theme::a11y::text("titre-statut", content.title, ImRect(title_at, ImVec2(title_at.x + title.width, title_at.y + title.height)));
  text_landmarks::note("bloc-statut", "titre", title_at, ImVec2(title_at.x + title.width, title_at.y + title.height));
  y += row + item_gap;
}

void draw_launch_notice(const std::string& text, const theme::TextBlock& notice, float x, float& y) {
  landmarks::note("avis-lancement", ImVec2(x, y), ImVec2(x + notice.width, y + notice.height), text);
  theme::a11y::text("avis-lancement", text, ImRect(ImVec2(x, y), ImVec2(x + notice.width, y + notice.height)));
  // The landmark and accessibility text use the row's top before place moves y down.
  place("avis-lancement", text, notice, notice_style, c::launch_notice, y, x);
}

// The account notice, and the link that dismisses it.
void draw_account_notice(AppState& state, const Layout& layout, float x, float& y) {
  const std::string& account_text = *layout.account_text;
  const theme::TextBlock& account = *layout.account;
  // Kept because place moves y, and the landmark, the accessibility rect and the dismiss link all
  // need the row's top.
  const float top = y;
  place("avis-compte", account_text, account, account_style, c::launch_notice, y, x);
  landmarks::note("avis-compte", ImVec2(x, top), ImVec2(x + account.width, top + account.height), account_text);
  theme::a11y::text("avis-compte", account_text, ImRect(ImVec2(x, top), ImVec2(x + account.width, top + account.height)));
  // Same 12-pixel gap that lay_out reserved; the link is centred vertically on the account row.
  const ImVec2 at(x + account.width + 12, top + (account.height - layout.dismiss_size.y) / 2);
  const ImRect link(at, ImVec2(at.x + layout.dismiss_size.x, at.y + layout.dismiss_size.y));
  const theme::HandButton button = theme::hand_button(ImGui::GetID("##masquer-avis-compte"), link, 3);
  if (button.hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  theme::draw_text(ImGui::GetWindowDrawList(), at, layout.dismiss, link_style, c::note);
  landmarks::note("masquer-avis-compte", link.Min, link.Max, commun::fill("actif {}", layout.dismiss));
  theme::a11y::name_last("masquer-avis-compte", layout.dismiss);
  text_landmarks::note("bloc-statut", "masquer-avis-compte", link.Min, link.Max);
  if (button.clicked) {
    // With the notice reset, account_notice returns nothing and the row disappears from the next
    // layout.
    state.account.notice.reset();
    state.repaint.request_repaint();  // the row goes now, not at the next input
  }
}

void draw_status_line(const std::string& text, const theme::TextBlock& line, float x, float& y) {
  const float top = y;
  place("ligne", text, line, line_style, c::secondary, y, x);
  landmarks::note("ligne-statut", ImVec2(x, top), ImVec2(x + line.width, top + line.height), text);
  theme::a11y::text("ligne-statut", text, ImRect(ImVec2(x, top), ImVec2(x + line.width, top + line.height)));
}

// After a failure: the link that opens or closes the details.
void draw_details_link(AppState& state, const std::string& link_text, float x, float& y) {
  const ImVec2 size = theme::measure_text(link_text, link_style);
  ImGui::SetCursorScreenPos(ImVec2(x, y));
  // ItemSize reserves the link's space in the child's layout, since hand_button and draw_text only
  // use the given rectangle.
  ImGui::ItemSize(size);
  const ImGuiID details_id = ImGui::GetID("##details");
  const theme::HandButton button =
      theme::hand_button(details_id, ImRect(ImVec2(x, y), ImVec2(x + size.x, y + size.y)), 3);
  const bool clicked = button.clicked;
  const bool hovered = button.hovered;
  if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  theme::draw_text(ImGui::GetWindowDrawList(), ImVec2(x, y), link_text, link_style, c::note);
  landmarks::note("lien-details", ImVec2(x, y), ImVec2(x + size.x, y + size.y),
                commun::fill("actif {}", link_text));
  theme::a11y::name_last("lien-details", link_text);
  // Reported as expandable, and also as expanded while the details are open.
  theme::a11y::add_last_states(accessibilite::expandable | (state.details_open ? accessibilite::expanded : 0));
  text_landmarks::note("bloc-statut", "lien", ImVec2(x, y), ImVec2(x + size.x, y + size.y));
  // y advances before the toggle, and link_text came from lay_out, so the new wording shows only
  // from the next frame on.
  y += size.y + item_gap;
  if (clicked) {
    state.details_open = !state.details_open;
    state.repaint.request_repaint();  // the panel opens or closes now, not at the next input
  }
  // Called after the toggle so that it sees the new open state.
  follow_details_focus(details_id, state.details_open);
}

void draw_progress_bar(const StatusContent& content, float width, float x, float y) {
  // y is taken by value, so the bar is the last row and moves nothing after it.
  y += bar_gap;
  ImGui::SetCursorScreenPos(ImVec2(x, y));
  ImGui::PushItemWidth(width);
  // A moving bar gets nullopt instead of a fraction.
  theme::progress_bar(content.bar == Bar::determinate ? std::optional<float>(content.fraction) : std::nullopt);
  ImGui::PopItemWidth();
  landmarks::note_last_item("barre-progression",
                          content.bar == Bar::determinate ? commun::fill("{:.3f}", content.fraction) : "mobile");
  if (theme::a11y::recording()) {
    const bool known = content.bar == Bar::determinate;
    // Clamped to 0..1 and floored: a fraction of 0.999 gives 99, so 100 % appears only at
    // completion.
    const double percent = std::floor(std::clamp(static_cast<double>(content.fraction), 0.0, 1.0) * 100);
    theme::a11y::Item item;
    item.role = theme::a11y::Role::progress_bar;
    item.name = content.title;
    item.states = accessibilite::enabled | accessibilite::read_only;
    item.value = known ? commun::fill("{} %", percent) : commun::pick("indéterminé", "indeterminate");
    item.percent = known ? std::optional<double>(percent) : std::nullopt;
    item.rect = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    item.id = "barre-progression";
    theme::a11y::add(item);
  }
}

}  // namespace

void draw_status_block(AppState& state, const ImRect& area) {
  // Seconds since the last check, or nullopt when no check has been made yet; status_content
  // passes it on to the check-age text.
  std::optional<std::uint64_t> age;
  if (state.last_check) {
    age = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - *state.last_check).count());
  }
  // The content comes from the window-free rules each frame; speed matters only during a download.
  const StatusContent content = status_content(state, age, state.speed.bytes_per_second());
  landmarks::note("bloc-statut", area.Min, area.Max, content.title);
  if (theme::a11y::recording()) {
    theme::a11y::begin_group("bloc-statut", theme::a11y::Role::group, commun::pick("État", "Status"), area);
  }
  // Its destructor runs end_group on every path out of the function, the early return below
  // included.
  struct CloseGroup {
    ~CloseGroup() { theme::a11y::end_group(); }
  } close_group;

  ImGui::SetCursorScreenPos(area.Min);
  // Dear ImGui needs EndChild even when BeginChild returns false.
  if (!ImGui::BeginChild("bloc-statut", area.GetSize(), false, block_flags)) {
    ImGui::EndChild();
    return;
  }
  // Texts are capped at column_max_width and left-aligned at the area's left edge.
  const float width = std::min(column_max_width, area.GetWidth());
  const Layout layout = lay_out(state, content, width);
  const float x = area.Min.x;
  // top_gap centres the estimated content height in the area, or starts at the top when it doesn't
  // fit.
  float y = area.Min.y + top_gap(area.GetHeight(), layout.needed);

  // Rows come in a fixed order, and each one moves y down for the next; only the optional rows
  // that lay_out filled are drawn.
  draw_title_row(content, layout.title, x, y);
  if (layout.notice) draw_launch_notice(*state.notices.game_launch, *layout.notice, x, y);
  if (layout.account) draw_account_notice(state, layout, x, y);
  if (layout.line) draw_status_line(*content.line, *layout.line, x, y);
  if (content.failed) draw_details_link(state, layout.link_text, x, y);
  if (content.bar != Bar::none) draw_progress_bar(content, width, x, y);
  ImGui::EndChild();
}

}  // namespace interface
