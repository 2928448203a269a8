#pragma once
// Which characters a player name may hold.

namespace compte {

// A Unicode letter or digit: Alphabetic, or a number (Nd, Nl, No).
bool is_alphanumeric(char32_t c);

}  // namespace compte
