#pragma once
// The news column's rules without a window: heights that follow the body, how
// many lines a title or an excerpt may take, which posts a tab shows, the
// dates, and a post's text as drawn.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "actus/actus.hpp"
#include "commun/langue.hpp"
#include "interface/etat.hpp"

namespace interface::panels {

struct NewsHeights {
  float featured = 0;  // a − 250, within 200…300
  float card = 0;      // a − featured − 72, within 130…172
};
NewsHeights news_heights(float available_height);

// The featured text area's top inset: 32 from 270 high, else 22.
float featured_text_top(float area_height);
// The featured title's size: 40 from 270 high, else 32.
float featured_title_size(float area_height);

// Lines of the featured excerpt: (text height − 14 − 46 − 8 − used) / 24,
// rounded down, within 0…4.
int excerpt_lines(float text_area_height, float used);
// Lines the featured title may take so that the button still fits in
// `room_height` below the text area's top (at least one): a hostile title
// never pushes the button out of the featured area.
int featured_title_lines(float room_height, float used, float line_height);
// Lines of a card's title: (content height − 30 − used) / 20, rounded down,
// within 1…3.
int card_title_lines(float content_height, float used);

// Horizontal focus of the background picture in the i-th card when its post
// has no picture of its own: 0.15, 0.55, 0.9.
float card_background_focus_x(std::size_t index);

// The posts a tab shows, in their stored order: all of them, or the patch notes.
std::vector<const actus::Article*> shown_posts(std::span<const actus::Article> posts, NewsTab tab);

// The featured excerpt when no post is shown.
commun::BilingualText welcome_text(NewsState state);

// A post's text as drawn: the invisible formatting characters (direction
// marks and overrides, joiners, variation selectors, byte-order marks) are
// left out, as the fonts would draw them as stray marks; invalid bytes read
// as U+FFFD.
std::string drawn_post_text(std::string_view text);

// ---- Dates ----------------------------------------------------------------------

struct Date {
  int year = 0;
  int month = 0;  // 1…12
  int day = 0;    // 1…31
  bool operator==(const Date&) const = default;
};
// "YYYY-MM-DD" (anything after the day is ignored); none when it cannot be read.
std::optional<Date> read_post_date(std::string_view text);
// "12 janvier 2025" / "January 12, 2025"; empty when the date cannot be read.
std::string long_date(std::string_view text, commun::Langue language);
// "12 janv." / "Jan 12"; empty when the date cannot be read.
std::string short_date(std::string_view text, commun::Langue language);

}  // namespace interface::panels
