#pragma once
// The window frame's geometry and visibility rules, as plain functions so
// they can be checked without a window: where the bands, banners, body and
// columns go, when the body is compact, which cards the right column holds,
// and where its scroll indicator sits.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "interface/etat.hpp"
#include "theme/palette.hpp"

namespace interface::frame_layout {

inline constexpr float header_height = 72;
inline constexpr float header_inset = 28;   // header content, left and right
inline constexpr float footer_height = 112;
inline constexpr float footer_inset = 28;   // action bar, left and right
inline constexpr float body_margin_x = 28;
inline constexpr float body_margin_y = 24;
inline constexpr float column_gap = 24;     // between the news and the right column
inline constexpr float wide_column = 340;
inline constexpr float narrow_column = 300;
inline constexpr float wide_body = 1100;     // from this inner width the column is wide
inline constexpr float compact_below = 620;  // inner heights below this are compact

inline constexpr float banner_margin_x = 28;
inline constexpr float banner_margin_y = 8;
inline constexpr float banner_min_height = 20;
inline constexpr float banner_row_min_height = 36;
inline constexpr float banner_icon_size = 20;
inline constexpr float banner_item_gap = 8;
inline constexpr float banner_title_size = 15;
inline constexpr float banner_message_size = 14;
inline constexpr float banner_end_size = 15;
// A message is never squeezed narrower than this, even beside long texts.
inline constexpr float banner_message_min_width = 80;

// ---- Columns and compact mode -----------------------------------------------

// 340 when the body (inside its margins) is at least 1100 wide, else 300.
float right_column_width(float body_width);
// Compact when the body (inside its margins) is less than 620 high.
bool is_compact(float body_height);

struct BodyLayout {
  ImRect fill;    // the whole body, painted
  ImRect inner;   // inside the margins
  ImRect left;    // `nouveautes`
  ImRect right;   // `colonne`
  float column_width = 0;
  bool compact = false;
};

// The body between the bands and banners (`top` is the bottom of the last
// top band or banner) and the footer, for a window at `origin` of `size`.
BodyLayout layout_body(ImVec2 origin, ImVec2 size, float top);

ImRect header_rect(ImVec2 origin, ImVec2 size);
ImRect footer_rect(ImVec2 origin, ImVec2 size);
// A band's content area: the band narrowed by `inset` left and right.
ImRect inset_x(const ImRect& band, float inset);

// ---- Banners ----------------------------------------------------------------

// A launcher update is offered, or the launcher banner text is set.
bool launcher_banner_shown(const AppState& state);
// The manifest asks for a newer launcher than this one.
bool launcher_banner_mandatory(const AppState& state);
// The last status reports a maintenance, announced or in progress.
bool maintenance_banner_shown(const AppState& state);

struct BannerLook {
  theme::Colour fill;
  theme::Colour border;
};
BannerLook launcher_banner_look(bool mandatory);
BannerLook maintenance_banner_look();
// The launcher banner's text colour: dark on gold when mandatory.
theme::Colour launcher_banner_text_colour(bool mandatory);

// A banner fits its content plus its margins, and is at least 20 high.
float banner_height(float content_height);

// What the maintenance row says at a moment: the title (in progress, or
// announced with its minutes), the message, and the expected end, if known,
// resolved in the current language.
struct MaintenanceTexts {
  std::string title;
  std::optional<std::string> message;
  std::optional<std::string> end;
};
MaintenanceTexts maintenance_texts(const maintenance::Maintenance& maintenance, maintenance::MonotonicTime now,
                                   std::int64_t unix_now, std::int64_t local_offset);

// The maintenance row, left to right: icon, title, message; the expected end
// at the right end. Offsets from the row's left edge.
struct MaintenanceRowLayout {
  float title_x = 0;
  float message_x = 0;
  float message_width = 0;  // the message wraps at this width
  float end_x = 0;          // meaningful when an end is shown
};
MaintenanceRowLayout layout_maintenance_row(float row_width, float title_width, float end_width, bool has_end);
// The row is as high as its tallest item, and at least 36.
float maintenance_row_height(float tallest_item);

// ---- Right column -------------------------------------------------------------

enum class Card { sign_in, game, shortcuts };

// Top to bottom: sign-in while nobody is signed in; the game card; the
// shortcuts card, except in compact mode while nobody is signed in.
std::vector<Card> right_column_cards(bool signed_in, bool compact);
// Vertical space between two cards.
float card_spacing(bool compact);

struct ScrollIndicator {
  ImRect track;
  ImRect handle;
};
inline constexpr float scroll_track_width = 4;
inline constexpr float scroll_handle_min = 24;
inline constexpr float scroll_rounding = 2;

// The right column's own indicator, when its content is taller than the
// visible height by more than 1: a track from 3 inside to 1 outside the
// column's right edge, full height; a handle max(24, visible² / content) high
// (never taller than the track), placed at scroll / (content − visible) of the
// free track length, clamped to 0…1.
std::optional<ScrollIndicator> scroll_indicator(const ImRect& column, float content_height, float scroll);

}  // namespace interface::frame_layout
