/*
 * Computes the news column's layout numbers and the text it shows, with no window involved.
 * Heights, title and excerpt line counts, and the card picture focus are pure arithmetic on the
 * sizes a caller passes in. Posts are filtered by tab, and a post's text is re-encoded with
 * invisible format characters dropped. Dates are parsed from a fixed "YYYY-MM-DD" prefix and
 * formatted per language.
 */
#include "interface/colonne_actus_regles.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "commun/utf8.hpp"

namespace interface::panels {

using commun::Langue;

NewsHeights news_heights(float available_height) {
  NewsHeights heights;
  // Example: 600 available gives 350, clamped to 300; 400 gives 150, raised to 200.
  heights.featured = std::clamp(available_height - 250, 200.0f, 300.0f);
  // The card takes what the featured area leaves. With 600: 600 − 300 − 72 = 228, clamped to 172.
  // With 400: 400 − 200 − 72 = 128, raised to 130.
  heights.card = std::clamp(available_height - heights.featured - 72, 130.0f, 172.0f);
  return heights;
}

float featured_text_top(float area_height) { return area_height >= 270 ? 32 : 22; }
float featured_title_size(float area_height) { return area_height < 270 ? 32 : 40; }

int excerpt_lines(float text_area_height, float used) {
  const float lines = std::floor((text_area_height - 14 - 46 - 8 - used) / 24);
  // The negated test also sends NaN to 0, which `lines <= 0` would let through. Example: text 200,
  // used 60 gives (200 − 68 − 60) / 24 = 3 lines.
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
  // Example: content 120, used 30 gives (120 − 30 − 30) / 20 = 3 lines, the cap.
  const float lines = std::floor((content_height - 30 - used) / 20);
  if (!(lines > 1)) return 1;
  return static_cast<int>(std::min(lines, 3.0f));
}

float card_background_focus_x(std::size_t index) {
  constexpr std::array<float, 3> focus{0.15f, 0.55f, 0.9f};
  // Indices past the table reuse its last entry, so card 5 gets 0.9.
  return focus[std::min(index, focus.size() - 1)];
}

// The pointers refer into `posts`, whose storage must outlive the returned vector.
std::vector<const actus::Article*> shown_posts(std::span<const actus::Article> posts, NewsTab tab) {
  std::vector<const actus::Article*> shown;
  for (const auto& post : posts) {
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
      // `failed`, and any value outside the listed cases, falls through to the message after the
      // switch.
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
    // The lead byte gives the sequence length: 0xC3 gives 2, 0xE2 gives 3, 0xF0 gives 4. A
    // continuation byte such as 0x80 gives 0.
    std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    std::optional<std::u32string> decoded;
    if (length != 0 && i + length <= text.size()) decoded = commun::decode_utf8(text.substr(i, length));
    // A truncated sequence, or one the decoder does not turn into exactly one code point, costs a
    // single byte. Decoding then resumes at the next byte, so one bad byte never swallows its
    // valid neighbours.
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

// ---- Dates ----------------------------------------------------------------------

namespace {

// Reads only ASCII digits. Any other character gives none, so "2025" gives 2025 and "20a5" gives
// nothing.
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
  // Only the first ten characters are checked, so "2025-01-12T08:00" reads as {2025, 1, 12}.
  if (text.size() < 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  auto year = digits(text.substr(0, 4));
  auto month = digits(text.substr(5, 2));
  auto day = digits(text.substr(8, 2));
  if (!year || !month || !day) return std::nullopt;
  if (*month < 1 || *month > 12 || *day < 1 || *day > 31) return std::nullopt;
  return Date{*year, *month, *day};
}

std::string long_date(std::string_view text, Langue language) {
  auto date = read_post_date(text);
  if (!date) return {};
  // The month was checked to be 1…12, so the index stays within the 12-entry tables.
  const auto month = static_cast<std::size_t>(date->month - 1);
  if (language == Langue::fr) return commun::fill("{} {} {}", date->day, french_months[month], date->year);
  return commun::fill("{} {}, {}", english_months[month], date->day, date->year);
}

std::string short_date(std::string_view text, Langue language) {
  auto date = read_post_date(text);
  if (!date) return {};
  const auto month = static_cast<std::size_t>(date->month - 1);
  if (language == Langue::fr) return commun::fill("{} {}", date->day, french_short_months[month]);
  // English short months are the first three letters of the full name: "January" gives "Jan".
  return commun::fill("{} {}", english_months[month].substr(0, 3), date->day);
}

}  // namespace interface::panels
