#pragma once
// The account menu's rules without a window: the avatar's letters, in
// Unicode's full upper case.
#include <string>
#include <string_view>

namespace interface::panels {

// The avatar's letters: the first character of the name in upper case, all
// the characters of its upper case ("ß" gives "SS"); empty for an empty name.
std::string avatar_initial(std::string_view player_name);

}  // namespace interface::panels
