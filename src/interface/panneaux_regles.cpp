/*
 * Pure layout and text rules for the side panels, computed from plain numbers and strings so they
 * can be checked without a window. The news sizes and line counts are derived from the available
 * height by fixed insets, then clamped. Outside texts are cleaned (invisible characters dropped,
 * invalid bytes replaced) and bounded in cost. Post dates are read from a fixed "YYYY-MM-DD"
 * prefix and then named per language. The header's community text is chosen as the longest
 * candidate that fits. Upper case goes through a special table, then the iota-subscript block,
 * then the simple mapping.
 */
#include "interface/panneaux_regles.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "commun/utf8.hpp"
#include "maintenance/maintenance.hpp"
#include "theme/texte.hpp"

namespace interface::panels {

using commun::Langue;

// ---- News column --------------------------------------------------------------

NewsHeights news_heights(float available_height) {
  NewsHeights heights;
  // Example: 500 available gives featured = clamp(250, 200, 300) = 250, and then card = clamp(500
  // − 250 − 72 = 178, 130, 172) = 172.
  heights.featured = std::clamp(available_height - 250, 200.0f, 300.0f);
  heights.card = std::clamp(available_height - heights.featured - 72, 130.0f, 172.0f);
  return heights;
}

float featured_text_top(float area_height) { return area_height >= 270 ? 32 : 22; }
float featured_title_size(float area_height) { return area_height < 270 ? 32 : 40; }

int excerpt_lines(float text_area_height, float used) {
  // Example: a text area of 200 with 40 used gives floor((200 − 68 − 40) / 24) = floor(3.83) = 3
  // lines.
  const float lines = std::floor((text_area_height - 14 - 46 - 8 - used) / 24);
  // Written as !(lines > 0) so that a NaN height also gives 0.
  if (!(lines > 0)) return 0;
  return static_cast<int>(std::min(lines, 4.0f));
}

int featured_title_lines(float room_height, float used, float line_height) {
  // A zero, negative or NaN line height would make the division meaningless, so one line is kept.
  if (!(line_height > 0)) return 1;
  // What follows the title: the gap before the button, the button.
  const float lines = std::floor((room_height - used - 8 - 46) / line_height);
  if (!(lines > 1)) return 1;
  return static_cast<int>(std::min(lines, 6.0f));
}

int card_title_lines(float content_height, float used) {
  // Example: content 100 with 10 used gives floor(60 / 20) = 3, the maximum.
  const float lines = std::floor((content_height - 30 - used) / 20);
  if (!(lines > 1)) return 1;
  return static_cast<int>(std::min(lines, 3.0f));
}

float card_background_focus_x(std::size_t index) {
  constexpr std::array<float, 3> focus{0.15f, 0.55f, 0.9f};
  // Indexes past the last entry reuse 0.9, so any card count is accepted.
  return focus[std::min(index, focus.size() - 1)];
}

std::vector<const actus::Article*> shown_posts(std::span<const actus::Article> posts, NewsTab tab) {
  std::vector<const actus::Article*> shown;
  for (const auto& post : posts) {
    // The news tab keeps every post; the other tab keeps only those flagged as notes.
    if (tab == NewsTab::news || post.estNote) shown.push_back(&post);
  }
  return shown;
}

commun::BilingualText welcome_text(NewsState state) {
  switch (state) {
    case NewsState::loading:
      return {"Chargement des nouveautés…", "Loading news…"};
    case NewsState::done:
      return {"Aucune nouveauté pour l'instant : suivez le jeu sur son site.",
              "No news yet: follow the game on its website."};
    case NewsState::failed:
      // Failure falls through to the text after the switch, which is also what an out-of-range
      // value gets.
      break;
  }
  return {"Les nouveautés du jeu s'afficheront ici dès que le site sera joignable.",
          "The game's news will appear here as soon as the website can be reached."};
}

namespace {

bool invisible_format(char32_t c) {
  return c == 0xAD || (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) || (c >= 0x2060 && c <= 0x2069) ||
         (c >= 0xFE00 && c <= 0xFE0F) || c == 0xFEFF || (c >= 0xE0100 && c <= 0xE01EF);
}

}  // namespace

std::string drawn_post_text(std::string_view text) {
  std::u32string kept;
  std::size_t i = 0;
  while (i < text.size()) {
    // One code point, or U+FFFD for a byte that does not start a valid one.
    const auto lead = static_cast<unsigned char>(text[i]);
    // The lead byte fixes the expected length: 1 for ASCII, 2, 3 or 4 for the multibyte lead
    // patterns. A continuation or other invalid lead gives 0.
    std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    std::optional<std::u32string> decoded;
    // A sequence that would run past the end is never decoded, so it ends up as U+FFFD.
    if (length != 0 && i + length <= text.size()) decoded = commun::decode_utf8(text.substr(i, length));
    // On any bad sequence only one byte is consumed. The bytes after it are then read again as
    // possible leads, so one broken character never swallows a valid neighbour.
    if (!decoded || decoded->size() != 1) {
      kept.push_back(0xFFFD);
      ++i;
      continue;
    }
    if (!invisible_format(decoded->front())) kept.push_back(decoded->front());
    i += length;
  }
  return commun::encode_utf8(kept);
}

std::string bounded_text(std::string_view text, std::size_t limit) {
  // Enough bytes for the limit in any script, plus room for the white space
  // that trimming and the cut at a space may remove.
  const std::size_t look = limit * 4 + 256;
  bool cut = false;
  if (text.size() > look) {
    std::size_t end = look;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text = text.substr(0, end);
    cut = true;
  }
  // Re-encoding is needed only for invalid input; valid text is copied as it is.
  std::string valid = commun::is_valid_utf8(text) ? std::string(text) : commun::encode_utf8(theme::decode_lenient(text));
  std::string shortened = maintenance::shorten_text(valid, limit);
  // The ellipsis is added only when the look-ahead cut the text and shortening did not already end
  // it with one, so it never appears twice.
  if (cut && !shortened.ends_with("\u2026")) shortened += "\u2026";
  return shortened;
}

std::string bounded_player_name(std::string_view name) { return bounded_text(name, player_name_limit); }

// ---- Dates ----------------------------------------------------------------------

namespace {

std::optional<int> digits(std::string_view text) {
  int value = 0;
  for (char c : text) {
    if (!commun::is_ascii_digit(c)) return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

constexpr std::array<std::string_view, 12> french_months{"janvier", "février", "mars",      "avril",
                                                         "mai",     "juin",    "juillet",   "août",
                                                         "septembre", "octobre", "novembre", "décembre"};
constexpr std::array<std::string_view, 12> french_short_months{"janv.", "févr.", "mars", "avr.", "mai",  "juin",
                                                               "juil.", "août",  "sept.", "oct.", "nov.", "déc."};
constexpr std::array<std::string_view, 12> english_months{"January", "February", "March",     "April",
                                                          "May",     "June",     "July",      "August",
                                                          "September", "October", "November", "December"};

}  // namespace

std::optional<Date> read_post_date(std::string_view text) {
  // The length and dash checks guarantee the three fixed-width fields exist. Example:
  // "2025-01-12T08:00" gives {2025, 1, 12}.
  if (text.size() < 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  auto year = digits(text.substr(0, 4));
  auto month = digits(text.substr(5, 2));
  auto day = digits(text.substr(8, 2));
  if (!year || !month || !day) return std::nullopt;
  if (*month < 1 || *month > 12 || *day < 1 || *day > 31) return std::nullopt;
  return Date{*year, *month, *day};
}

std::string long_date(std::string_view text, Langue langue) {
  auto date = read_post_date(text);
  if (!date) return {};
  // Safe as an index because read_post_date only accepts months 1 to 12.
  const auto month = static_cast<std::size_t>(date->month - 1);
  if (langue == Langue::fr) return commun::fill("{} {} {}", date->day, french_months[month], date->year);
  return commun::fill("{} {}, {}", english_months[month], date->day, date->year);
}

std::string short_date(std::string_view text, Langue langue) {
  auto date = read_post_date(text);
  if (!date) return {};
  const auto month = static_cast<std::size_t>(date->month - 1);
  if (langue == Langue::fr) return commun::fill("{} {}", date->day, french_short_months[month]);
  // The English short form is the month's first three letters: "January" gives "Jan 12".
  return commun::fill("{} {}", english_months[month].substr(0, 3), date->day);
}

// ---- Header ---------------------------------------------------------------------

std::vector<commun::BilingualText> community_candidates(std::optional<std::uint64_t> members) {
  // With no member count known there are only two candidates, the call to join and the bare name.
  if (!members) return {{"Rejoignez la communauté", "Join the community"}, {"Discord", "Discord"}};
  const std::string count = maintenance::group_digits(*members);
  // Counts of 0 and 1 take the singular.
  const std::string_view plural = *members >= 2 ? "s" : "";
  return {
      commun::fill_pair("Rejoignez la communauté · {} membre{}", "Join the community · {} member{}", count, plural),
      commun::fill_pair("{} membre{}", "{} member{}", count, plural),
      {"Discord", "Discord"},
  };
}

// Example: distance 400 with spacing 8 leaves 400 − 16 − 22 − 16 − 24 = 322.
float community_text_room(float distance, float item_spacing) { return distance - 16 - 22 - 2 * item_spacing - 24; }

float community_candidate_width(float text_width) { return text_width + 6 + 11.2f; }

CommunityChoice choose_community_text(float distance, float item_spacing, std::span<const float> text_widths) {
  CommunityChoice choice;
  const float room = community_text_room(distance, item_spacing);
  // Candidates are tried in order, longest first, and the first one whose width with the icon fits
  // is kept.
  for (std::size_t i = 0; i < text_widths.size(); ++i) {
    if (community_candidate_width(text_widths[i]) <= room) {
      choice.text = i;
      break;
    }
  }
  // When no text fits, the link is still drawn, icon only, as long as distance − 16 is at least
  // 34, i.e. distance ≥ 50.
  choice.drawn = choice.text.has_value() || distance - 16 >= 34;
  return choice;
}

namespace {

struct Special {
  char32_t from;
  std::u32string_view to;
};

// Characters whose upper case is several characters (the unconditional
// entries of Unicode's special casing).
constexpr Special special_upper[] = {
    {0x00DF, U"SS"},
    {0x0149, U"\u02BCN"},
    {0x01F0, U"J\u030C"},
    {0x0390, U"\u0399\u0308\u0301"},
    {0x03B0, U"\u03A5\u0308\u0301"},
    {0x0587, U"\u0535\u0552"},
    {0x1E96, U"H\u0331"},
    {0x1E97, U"T\u0308"},
    {0x1E98, U"W\u030A"},
    {0x1E99, U"Y\u030A"},
    {0x1E9A, U"A\u02BE"},
    {0x1F50, U"\u03A5\u0313"},
    {0x1F52, U"\u03A5\u0313\u0300"},
    {0x1F54, U"\u03A5\u0313\u0301"},
    {0x1F56, U"\u03A5\u0313\u0342"},
    {0x1FB2, U"\u1FBA\u0399"},
    {0x1FB3, U"\u0391\u0399"},
    {0x1FB4, U"\u0386\u0399"},
    {0x1FB6, U"\u0391\u0342"},
    {0x1FB7, U"\u0391\u0342\u0399"},
    {0x1FBC, U"\u0391\u0399"},
    {0x1FC2, U"\u1FCA\u0399"},
    {0x1FC3, U"\u0397\u0399"},
    {0x1FC4, U"\u0389\u0399"},
    {0x1FC6, U"\u0397\u0342"},
    {0x1FC7, U"\u0397\u0342\u0399"},
    {0x1FCC, U"\u0397\u0399"},
    {0x1FD2, U"\u0399\u0308\u0300"},
    {0x1FD3, U"\u0399\u0308\u0301"},
    {0x1FD6, U"\u0399\u0342"},
    {0x1FD7, U"\u0399\u0308\u0342"},
    {0x1FE2, U"\u03A5\u0308\u0300"},
    {0x1FE3, U"\u03A5\u0308\u0301"},
    {0x1FE4, U"\u03A1\u0313"},
    {0x1FE6, U"\u03A5\u0342"},
    {0x1FE7, U"\u03A5\u0308\u0342"},
    {0x1FF2, U"\u1FFA\u0399"},
    {0x1FF3, U"\u03A9\u0399"},
    {0x1FF4, U"\u038F\u0399"},
    {0x1FF6, U"\u03A9\u0342"},
    {0x1FF7, U"\u03A9\u0342\u0399"},
    {0x1FFC, U"\u03A9\u0399"},
    {0xFB00, U"FF"},
    {0xFB01, U"FI"},
    {0xFB02, U"FL"},
    {0xFB03, U"FFI"},
    {0xFB04, U"FFL"},
    {0xFB05, U"ST"},
    {0xFB06, U"ST"},
    {0xFB13, U"\u0544\u0546"},
    {0xFB14, U"\u0544\u0535"},
    {0xFB15, U"\u0544\u053B"},
    {0xFB16, U"\u054E\u0546"},
    {0xFB17, U"\u0544\u053D"},
};

}  // namespace

std::u32string upper_case(char32_t c) {
  // The multi-character table is searched first, linearly, so its entries win over the simple
  // mapping.
  for (const auto& special : special_upper) {
    if (special.from == c) return std::u32string(special.to);
  }
  // The iota-subscript letters: the capital with its iota as a letter.
  if (c >= 0x1F80 && c <= 0x1FAF) {
    const char32_t base = c - 0x1F80;
    // Each block of 16 maps onto its capital row, offset by base % 8. Example: 0x1F85 gives base
    // 5, capital 0x1F08 + 5 = 0x1F0D, then 0x399.
    const char32_t capital = (base < 16 ? 0x1F08 : base < 32 ? 0x1F28 : 0x1F68) + (base % 8);
    return std::u32string{capital, 0x399};
  }
  return std::u32string(1, commun::simple_upper_case(c));
}

std::string avatar_initial(std::string_view pseudo) {
  auto characters = commun::decode_utf8(pseudo);
  // Invalid UTF-8 and an empty name both give an empty string.
  if (!characters || characters->empty()) return {};
  return commun::encode_utf8(upper_case(characters->front()));
}

// ---- Website pages ----------------------------------------------------------------

std::string site_page(std::string_view root, SitePage page) {
  while (!root.empty() && root.back() == '/') root.remove_suffix(1);
  switch (page) {
    case SitePage::root:
      return std::string(root);
    case SitePage::account:
      return commun::fill("{}/?vmr=compte", root);
    case SitePage::patch_notes:
      return commun::fill("{}/?vmr=notes", root);
    case SitePage::cards:
      return commun::fill("{}/?vmr=cartes", root);
  }
  return std::string(root);
}

}  // namespace interface::panels
