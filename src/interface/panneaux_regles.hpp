#pragma once
// The plain rules of the sign-in card, the header, the news column and the
// shortcuts card: sizes that follow the body, how many lines a text may take,
// which community text fits, the dates, the avatar's initial, the website
// pages. Kept apart from the drawing so they can be checked without a window.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "actus/actus.hpp"
#include "commun/langue.hpp"
#include "interface/etat.hpp"

namespace interface::panels {

// ---- News column --------------------------------------------------------------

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

// ---- Texts from outside --------------------------------------------------------

// Limits, in characters, of texts that come from a server or the credential
// store, applied when they are stored and again when they are drawn.
inline constexpr std::size_t server_text_limit = 300;   // a sign-in error text
inline constexpr std::size_t player_name_limit = 20;    // the longest name the form accepts
inline constexpr std::size_t category_limit = 32;       // a news category chip
inline constexpr std::size_t failure_title_limit = 120;
inline constexpr std::size_t failure_detail_limit = 2000;

// `maintenance::shorten_text` of the text, looking at no more than its first
// few characters beyond `limit` (so a text of megabytes costs as little as a
// short one, every frame); invalid bytes read as U+FFFD. A text cut by that
// look-ahead always ends with "…".
std::string bounded_text(std::string_view text, std::size_t limit);

// A player name from the server or the credential store, as the window keeps
// it: at most the longest name the form accepts.
std::string bounded_player_name(std::string_view name);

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
std::string long_date(std::string_view text, commun::Langue langue);
// "12 janv." / "Jan 12"; empty when the date cannot be read.
std::string short_date(std::string_view text, commun::Langue langue);

// ---- Header ---------------------------------------------------------------------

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

// The avatar's letters: the first character of the name in upper case, all
// the characters of its upper case ("ß" gives "SS"); empty for an empty name.
std::string avatar_initial(std::string_view pseudo);
// The full upper case of one character (one or more characters).
std::u32string upper_case(char32_t c);

// ---- Website pages ----------------------------------------------------------------

enum class SitePage { root, account, patch_notes, cards };
// The page's address from the website's root (no trailing '/').
std::string site_page(std::string_view root, SitePage page);

}  // namespace interface::panels
