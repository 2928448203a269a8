#pragma once
// Texts from a server or the credential store, bounded before they are kept
// and again when they are drawn.
#include <cstddef>
#include <string>
#include <string_view>

namespace interface::panels {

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

}  // namespace interface::panels
