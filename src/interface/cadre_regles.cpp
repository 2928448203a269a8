/*
 * Computes the frame's geometry and visibility rules from the window's origin and size and from
 * the app state, without drawing anything. draw_frame calls these to place the bands, banners,
 * body, columns, cards and scroll indicator. Each rectangle clamps its right or bottom edge to at
 * least its left or top edge, so a window squeezed below its minimum gets empty areas, not
 * inverted ones.
 */
#include "interface/cadre_regles.hpp"

#include <algorithm>

#include "commun/langue.hpp"
#include "maj/manifeste.hpp"

namespace interface::frame_layout {

namespace c = theme::colours;

// For example, an inner width of 1100 gives 340, and 1099 gives 300.
float right_column_width(float body_width) { return body_width >= wide_body ? wide_column : narrow_column; }

bool is_compact(float body_height) { return body_height < compact_below; }

ImRect header_rect(ImVec2 origin, ImVec2 size) {
  return {origin, ImVec2(origin.x + size.x, origin.y + header_height)};
}

ImRect footer_rect(ImVec2 origin, ImVec2 size) {
  return {ImVec2(origin.x, origin.y + size.y - footer_height), ImVec2(origin.x + size.x, origin.y + size.y)};
}

ImRect inset_x(const ImRect& band, float inset) {
  const float left = band.Min.x + inset;
  const float right = std::max(left, band.Max.x - inset);
  return {ImVec2(left, band.Min.y), ImVec2(right, band.Max.y)};
}

BodyLayout layout_body(ImVec2 origin, ImVec2 size, float top) {
  BodyLayout body;
  // The bottom never rises above top, so banners that reach past the footer give a zero-height
  // fill.
  const float bottom = std::max(top, origin.y + size.y - footer_height);
  body.fill = ImRect(ImVec2(origin.x, top), ImVec2(origin.x + size.x, bottom));

  // A window squeezed below its minimum still gets a well-formed (empty) body.
  const float left = body.fill.Min.x + body_margin_x;
  const float right = std::max(left, body.fill.Max.x - body_margin_x);
  const float inner_top = body.fill.Min.y + body_margin_y;
  const float inner_bottom = std::max(inner_top, body.fill.Max.y - body_margin_y);
  body.inner = ImRect(ImVec2(left, inner_top), ImVec2(right, inner_bottom));

  body.column_width = right_column_width(body.inner.GetWidth());
  body.compact = is_compact(body.inner.GetHeight());
  // The column takes its width from the right edge; when the inner area is narrower than that, the
  // column starts at the left edge instead.
  const float column_left = std::max(left, right - body.column_width);
  body.right = ImRect(ImVec2(column_left, inner_top), ImVec2(right, inner_bottom));
  // For example, a 1280-wide window at x 0 gives an inner area from 28 to 1252 (1224 wide, so the
  // column is 340), the column from 912, and the news ending at 888.
  const float news_right = std::max(left, column_left - column_gap);
  body.left = ImRect(ImVec2(left, inner_top), ImVec2(news_right, inner_bottom));
  return body;
}

bool launcher_banner_shown(const AppState& state) {
  return state.launcher_update.has_value() || state.notices.launcher_banner.has_value();
}

bool launcher_banner_mandatory(const AppState& state) { return maj::launcher_update_required(state.update_plan); }

bool maintenance_banner_shown(const AppState& state) { return state.status.last().maintenance.has_value(); }

BannerLook launcher_banner_look(bool mandatory) {
  if (mandatory) return {c::gold, c::gold_light};
  return {c::raised, c::gold_dark};
}

BannerLook maintenance_banner_look() { return {c::danger_fill, c::danger_dark}; }

theme::Colour launcher_banner_text_colour(bool mandatory) { return mandatory ? c::on_gold : c::text; }

float banner_height(float content_height) {
  // For example, content 20 high gives 20 + 16 = 36, and negative content counts as 0.
  return std::max(banner_min_height, std::max(content_height, 0.0f) + 2 * banner_margin_y);
}

MaintenanceTexts maintenance_texts(const maintenance::Maintenance& maintenance, maintenance::MonotonicTime now,
                                   std::int64_t unix_now, std::int64_t local_offset) {
  MaintenanceTexts texts;
  texts.title = commun::pick(maintenance::maintenance_banner(maintenance, now));
  texts.message = maintenance.message;
  if (maintenance.end) texts.end = commun::pick(maintenance::end_time_text(*maintenance.end, unix_now, local_offset));
  return texts;
}

MaintenanceRowLayout layout_maintenance_row(float row_width, float title_width, float end_width, bool has_end) {
  MaintenanceRowLayout row;
  // The title starts after the 20-pt icon and an 8-pt gap, at 28; the message starts 8 after the
  // title.
  row.title_x = banner_icon_size + banner_item_gap;
  row.message_x = row.title_x + title_width + banner_item_gap;
  float message_right = row_width;
  if (has_end) {
    // The end text is right-aligned but never starts left of the message.
    row.end_x = std::max(row.message_x, row_width - end_width);
    message_right = row.end_x - banner_item_gap;
  }
  // For example, a row 600 wide with a title 100 wide and an end 120 wide gives message_x 136,
  // end_x 480, and message_width 480 − 8 − 136 = 336.
  row.message_width = std::max(banner_message_min_width, message_right - row.message_x);
  // A message that cannot fit pushes the end text right rather than under it.
  if (has_end) row.end_x = std::max(row.end_x, row.message_x + row.message_width + banner_item_gap);
  return row;
}

float maintenance_row_height(float tallest_item) { return std::max(banner_row_min_height, tallest_item); }

std::vector<Card> right_column_cards(bool signed_in, bool compact) {
  std::vector<Card> cards;
  if (!signed_in) cards.push_back(Card::sign_in);
  cards.push_back(Card::game);
  // In compact mode with nobody signed in, the shortcuts card is dropped, leaving only sign-in and
  // game.
  if (signed_in || !compact) cards.push_back(Card::shortcuts);
  return cards;
}

float card_spacing(bool compact) { return compact ? 10 : 16; }

std::optional<ScrollIndicator> scroll_indicator(const ImRect& column, float content_height, float scroll) {
  const float visible = column.GetHeight();
  // There is no indicator when the column has no height or when the content overflows it by 1 or
  // less.
  if (visible <= 0 || content_height <= visible + 1) return std::nullopt;
  ScrollIndicator indicator;
  indicator.track = ImRect(ImVec2(column.Max.x - 3, column.Min.y), ImVec2(column.Max.x + 1, column.Max.y));
  // For example, with visible 400 and content 800 the handle is 200. A scroll of 200 out of the
  // 400 free gives a fraction of 0.5, so the handle's top is 100 below the column's top.
  const float handle = std::min(visible, std::max(scroll_handle_min, visible * visible / content_height));
  const float fraction = std::clamp(scroll / (content_height - visible), 0.0f, 1.0f);
  const float top = column.Min.y + fraction * (visible - handle);
  indicator.handle = ImRect(ImVec2(indicator.track.Min.x, top), ImVec2(indicator.track.Max.x, top + handle));
  return indicator;
}

}  // namespace interface::frame_layout
